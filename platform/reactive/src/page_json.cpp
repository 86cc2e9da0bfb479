/*
 * Forwards to the shared JSON reader and writer with fixed options, formatting only integers
 * itself; the writers append to the caller's string, so a message grows in one buffer.
 */
#include "page_json.hpp"

#include <platform/base/json/parse.hpp>
#include <platform/base/json/write.hpp>

#include <charconv>

namespace platform::reactive::page_json {

namespace {

    // Messages are shallow; the page never nests deeper.
    constexpr std::size_t max_message_depth = 64;

} // namespace

std::optional<json::Value> parse(std::string_view text)
{
    auto parsed = json::parse(text,
        json::ParseOptions { .max_nesting_depth = max_message_depth, .lone_surrogate = json::LoneSurrogate::Replace });
    if (parsed.is_error())
        return std::nullopt;
    return parsed.release_value();
}

void append_string(std::string& out, std::string_view text)
{
    json::write_string(out, text, json::Embedding::Script);
}

void append_integer(std::string& out, std::int64_t number)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code needs no check.
    char buffer[24];
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out.append(buffer, end);
}

void append_number(std::string& out, double number)
{
    // A number contains nothing to escape, so script embedding is not asked for.
    json::write_to(out, json::Value(number));
}

void append_value(std::string& out, json::Value const& value)
{
    json::write_to(out, value, json::Embedding::Script);
}

} // namespace platform::reactive::page_json
