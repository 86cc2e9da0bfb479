/*
 * Opens shared libraries and looks up their symbols, turning a failed load into an Error.
 */
#include "platform/base/loaded_library.hpp"

#include <dlfcn.h>

namespace platform::base {

Result<void*> load_library(char const* name)
{
    // RTLD_NOW resolves all undefined symbols now, so a missing one fails here and not at its
    // first call.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        char const* reason = dlerror();
        return Error { reason != nullptr ? reason : "unknown error" };
    }
    return library;
}

void* SymbolLoader::find(char const* name)
{
    void* symbol = dlsym(m_library, name);
    // Only the first missing name is kept, while each failed lookup still returns null.
    if (symbol == nullptr && m_missing.empty())
        m_missing = name;
    return symbol;
}

} // namespace platform::base
