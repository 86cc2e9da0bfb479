#pragma once

#include <platform/base/result.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace platform::base {

/// The shared library `name` (a file name the dynamic loader looks up, or a path), loaded with its symbols bound at
/// once and kept to itself. Never closed: the libraries loaded this way keep process-wide state that must outlive
/// everything made with them. Fails with the loader's reason.
Result<void*> load_library(char const* name);

/// Fills pointers from a loaded library, keeping the first symbol it lacks for the caller's error.
class SymbolLoader {
public:
    explicit SymbolLoader(void* library)
        : m_library(library)
    {
    }

    /// The address of `name` in the library, or null (then kept as missing if it is the first).
    void* find(char const* name);

    /// `target` set to the function `name` of the library, or null.
    template<typename Function> void load(Function& target, char const* name)
    {
        // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
        target = reinterpret_cast<Function>(find(name));
    }

    /// The first symbol asked for that the library lacks; empty when it had them all.
    std::string const& missing() const { return m_missing; }

private:
    void* m_library;
    std::string m_missing;
};

/// What the first load of a library left: the table of its functions, or why it could not be loaded. Trivially
/// destructible when `Table` is, so one kept in a function's static is never destroyed: a call from another thread as
/// the process ends still finds it.
template<typename Table> struct LoadedTable {
    Table table {};
    bool ok { false };
    std::array<char, 512> error {};

    /// A load that failed with `message`, kept as far as it fits.
    static LoadedTable failed(std::string_view message)
    {
        LoadedTable loaded;
        auto const length = std::min(message.size(), loaded.error.size() - 1);
        std::copy_n(message.begin(), length, loaded.error.begin());
        return loaded;
    }

    /// The table, or the load's error.
    Result<Table const*> result() const
    {
        if (!ok)
            return Error { std::string(error.data()) };
        return &table;
    }
};

} // namespace platform::base
