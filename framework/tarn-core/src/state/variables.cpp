#include "text/utf8.hpp"

#include <cstdlib>
#include <tarn_core/state/variables.hpp>

namespace tarn_core::state {

bool is_valid_utf8(std::string_view text)
{
    auto const* cursor = text.data();
    auto const* end = text.data() + text.size();
    while (cursor != end) {
        auto const sequence = text::decode_utf8(cursor, end);
        if (sequence.length == 0)
            return false;
        cursor += sequence.length;
    }
    return true;
}

VariableLookup process_variables()
{
    return [](std::string_view name) -> std::optional<std::string> {
        std::string const key(name);
        // Nothing in this process sets variables after start-up, so reading them without a lock is safe.
        char const* value = std::getenv(key.c_str()); // NOLINT(concurrency-mt-unsafe)
        if (!value || !is_valid_utf8(value))
            return std::nullopt;
        return std::string(value);
    };
}

} // namespace tarn_core::state
