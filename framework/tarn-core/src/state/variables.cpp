#include <tarn_core/state/variables.hpp>

#include <platform/base/text/utf8.hpp>

#include <cstdlib>

namespace tarn_core::state {

VariableLookup process_variables()
{
    return [](std::string_view name) -> std::optional<std::string> {
        std::string const key(name);
        // Nothing in this process sets variables after start-up, so reading them without a lock is safe.
        char const* value = std::getenv(key.c_str()); // NOLINT(concurrency-mt-unsafe)
        if (!value || !platform::base::text::is_valid_utf8(value))
            return std::nullopt;
        return std::string(value);
    };
}

} // namespace tarn_core::state
