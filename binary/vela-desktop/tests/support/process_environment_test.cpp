// The views translate through the process's bundles and read the process's configuration, as the application does
// after its entry has named itself. Before `main`, while no other thread runs, the test process names itself the same
// way and finds the configuration and the locale files in the checkout; a variable set from outside is kept.
#include "project_paths.hpp"

#include <cstdlib>

namespace {

struct ProcessEnvironment {
    ProcessEnvironment()
    {
        ::setenv("TARN_PKG_NAME", "Vela", 0);
        ::setenv("TARN_PKG_VERSION", "0.0.0-test", 0);
        ::setenv("TARN_MANIFEST_DIR", PROJECT_SOURCE_ROOT, 0);
    }
};

ProcessEnvironment const process_environment;

} // namespace
