// A library for LD_PRELOAD that makes one allocation of a program fail:
// the Nth call of malloc, calloc or realloc returns null, once, the way a
// machine out of memory answers. The black-box tests of allocation
// failures start the program with it for N = 1, 2, ... until a run no
// longer reaches N.
//
//   MODULE_FAIL_ALLOC=N          the call to fail (1-based); unset: none
//   MODULE_FAIL_REPORT=path      created when the Nth call was failed
//
// Both variables and LD_PRELOAD are taken out of the environment at load,
// so the program sees exactly the environment of its test and the commands
// it starts run without the library. The resolver's and system()'s own
// allocations are not counted: they are the C library's business, and a
// lookup that fails for memory would only change which server is found.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

unsigned long fail_at = 0;   // 0: fail nothing
unsigned long calls = 0;
int suspended = 0;           // inside the resolver or system()
char report_path[4096];

unsigned long parse_count(const char* text) {
    unsigned long n = 0;
    for (; text != nullptr && *text >= '0' && *text <= '9'; ++text) n = n * 10 + static_cast<unsigned long>(*text - '0');
    return n;
}

// True when this call is the one to fail. The report is made with plain
// system calls: nothing here may allocate.
bool fail_now() {
    if (fail_at == 0 || suspended > 0) return false;
    if (++calls != fail_at) return false;
    errno = ENOMEM;
    if (report_path[0] != '\0') {
        int fd = open(report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
        errno = ENOMEM;
    }
    return true;
}

__attribute__((constructor)) void load() {
    const char* report = std::getenv("MODULE_FAIL_REPORT");
    std::size_t i = 0;
    for (; report != nullptr && report[i] != '\0' && i + 1 < sizeof report_path; ++i) report_path[i] = report[i];
    report_path[i] = '\0';
    unsigned long n = parse_count(std::getenv("MODULE_FAIL_ALLOC"));
    unsetenv("MODULE_FAIL_ALLOC");
    unsetenv("MODULE_FAIL_REPORT");
    unsetenv("LD_PRELOAD");
    // Counting starts only now, after the loader's own allocations.
    fail_at = n;
}

template <typename Fn>
Fn next_symbol(const char* name) {
    ++suspended;  // dlsym may allocate
    Fn fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    --suspended;
    return fn;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return fail_now() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) { return fail_now() ? nullptr : __libc_calloc(count, size); }

void* realloc(void* block, std::size_t size) { return fail_now() ? nullptr : __libc_realloc(block, size); }

hostent* gethostbyname(const char* name) {
    static auto real = next_symbol<hostent* (*)(const char*)>("gethostbyname");
    ++suspended;
    hostent* entry = real(name);
    --suspended;
    return entry;
}

int system(const char* command) {
    static auto real = next_symbol<int (*)(const char*)>("system");
    ++suspended;
    int status = real(command);
    --suspended;
    return status;
}

}  // extern "C"
