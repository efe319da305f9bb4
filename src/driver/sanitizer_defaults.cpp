// The options of the sanitizer build (MODULE_SANITIZE), compiled into each
// of its programs: stop at the first report, with a core-style abort that
// no test can take for the program's own exit status 1.
extern "C" {

const char* __asan_default_options() {
    return "abort_on_error=1:halt_on_error=1:detect_leaks=1:allocator_may_return_null=1:"
           "detect_stack_use_after_return=1:strict_string_checks=1";
}

const char* __ubsan_default_options() { return "abort_on_error=1:halt_on_error=1:print_stacktrace=1"; }

}  // extern "C"
