/*
 * Parses JSON text with the platform parser and passes on only the message of its error.
 */
#include <tarn_core/json/parse.hpp>

#include <utility>

namespace tarn_core::json {

Result<Value> parse(std::string_view text)
{
    auto parsed = platform::base::json::parse(text);
    if (parsed.is_error())
        return error::Error(std::move(parsed.release_error().message));
    return parsed.release_value();
}

} // namespace tarn_core::json
