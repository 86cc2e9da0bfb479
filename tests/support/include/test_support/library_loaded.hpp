#pragma once

#include <dlfcn.h>

namespace test_support {

/// Whether the shared library `name` is loaded in this process now; asking loads nothing.
inline bool library_loaded(char const* name)
{
    void* library = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose(library);
    return library != nullptr;
}

} // namespace test_support
