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
// lookup that fails for memory would only change which server is found;
// nor are those of a command's pipe (popen to pclose).
//
// In module-fcgi each request is a run of its own: the same two names,
// given as params of a request, make the Nth allocation of that request
// fail, counted from the accept to the finish of the request. They are
// taken out of the request's params before the run sees them. A third,
//
//   MODULE_MEMORY_REPORT=path    gets the heap's bytes in use at the accept
//
// shows what the process holds between requests.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef MODULE_SHIM_FCGI
#include <fcgiapp.h>
#include <malloc.h>
#endif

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

// Counting stops from popen to pclose: the stream's buffer and the child
// are the C library's, as system()'s are.
FILE* popen(const char* command, const char* mode) {
    static auto real = next_symbol<FILE* (*)(const char*, const char*)>("popen");
    ++suspended;
    FILE* pipe = real(command, mode);
    if (pipe == nullptr) --suspended;
    return pipe;
}

int pclose(FILE* pipe) {
    static auto real = next_symbol<int (*)(FILE*)>("pclose");
    int status = real(pipe);
    --suspended;
    return status;
}

#ifdef MODULE_SHIM_FCGI
int FCGX_Accept_r(FCGX_Request* request) {
    static auto real = next_symbol<int (*)(FCGX_Request*)>("FCGX_Accept_r");
    fail_at = 0;  // libfcgi's own work between requests is not counted
    int result = real(request);
    if (result != 0) return result;
    unsigned long n = 0;
    const char* memory_report = nullptr;
    report_path[0] = '\0';
    // The control params out of the request, their strings freed (libfcgi
    // frees the others), the list closed up.
    char** kept = request->envp;
    for (char** p = request->envp; *p != nullptr; ++p) {
        char* entry = *p;
        if (std::strncmp(entry, "MODULE_FAIL_ALLOC=", 18) == 0) {
            n = parse_count(entry + 18);
        } else if (std::strncmp(entry, "MODULE_FAIL_REPORT=", 19) == 0) {
            std::size_t i = 0;
            for (const char* r = entry + 19; r[i] != '\0' && i + 1 < sizeof report_path; ++i) report_path[i] = r[i];
            report_path[i] = '\0';
        } else if (std::strncmp(entry, "MODULE_MEMORY_REPORT=", 21) == 0) {
            memory_report = entry + 21;
            *kept++ = entry;  // freed below, once written
            continue;
        } else {
            *kept++ = entry;
            continue;
        }
        std::free(entry);
    }
    if (memory_report != nullptr) {
        char text[32];
        int length = std::snprintf(text, sizeof text, "%zu\n", mallinfo2().uordblks);
        int fd = open(memory_report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ssize_t written = write(fd, text, static_cast<std::size_t>(length));
            (void)written;
            close(fd);
        }
        // The entry itself out of the list too.
        char** last = kept - 1;
        for (char** p = request->envp; p < kept; ++p) {
            if (*p == memory_report - 21) {
                std::free(*p);
                *p = *last;
                break;
            }
        }
        kept = last;
    }
    for (char** p = kept; *p != nullptr; ++p) *p = nullptr;
    calls = 0;
    fail_at = n;
    return 0;
}

void FCGX_Finish_r(FCGX_Request* request) {
    static auto real = next_symbol<void (*)(FCGX_Request*)>("FCGX_Finish_r");
    fail_at = 0;
    real(request);
}
#endif

}  // extern "C"
