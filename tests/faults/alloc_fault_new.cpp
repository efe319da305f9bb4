// The sanitizer build's way of making one allocation of a run fail, where a
// preloaded library cannot take the place of the sanitizer's allocator:
// linked into a test copy of the program, it replaces operator new so that
// its Nth call throws std::bad_alloc, once. The same variables as the
// preloaded library (alloc_fault_shim.cpp) drive it:
//
//   MODULE_FAIL_ALLOC=N          the call to fail (1-based); unset: none
//   MODULE_FAIL_REPORT=path      created when the Nth call was failed
//
// Only the C++ allocations are counted; the C library's own are not.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {

unsigned long fail_at = 0;
unsigned long calls = 0;
const char* report = nullptr;
bool loaded = false;

// The variables are read on the first call, which may come before main.
bool fail_now() {
    if (!loaded) {
        loaded = true;
        report = std::getenv("MODULE_FAIL_REPORT");
        for (const char* p = std::getenv("MODULE_FAIL_ALLOC"); p != nullptr && *p >= '0' && *p <= '9'; ++p)
            fail_at = fail_at * 10 + static_cast<unsigned long>(*p - '0');
    }
    if (fail_at == 0 || ++calls != fail_at) return false;
    if (report != nullptr) {
        int fd = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    return true;
}

void* allocate(std::size_t size) {
    void* block = fail_now() ? nullptr : std::malloc(size != 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
