// What an exception that nothing catches does in the program: it ends the
// process at once, as the C++ runtime's own handler would, without the
// message that names the exception's type. The run catches every exception
// it can meet (a lack of memory ends at the top of the run with the error
// output), so this handler is never reached in practice; the runtime's own
// one brings its name demangler with it, a third of the program's code,
// which every request would map for nothing.
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
