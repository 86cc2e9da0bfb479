/*
 * Builds the application's config as a TOML table. load_config_document takes it from a URL or,
 * when none is set, from a file in the config directory; JSON is converted node by node into the
 * same table type, so the later steps see one form. Environment variables are then laid over the
 * result, each text parsed by the type the entry already has. Failures travel up as Result and end
 * as log lines in load_config_document and apply_env_overrides, so the caller gets a table even
 * then, possibly an empty one.
 */
#include "tarn_core/state/config.hpp"

#include <tarn_core/http/client.hpp>
#include <tarn_core/http/url.hpp>
#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/file.hpp>
#include <platform/base/text/utf8.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace tarn_core::state {

using error::Error;

namespace {

    constexpr std::string_view state_target = "tarn_core::state";
    constexpr std::string_view config_target = "tarn_core::state::config";
    constexpr auto fetch_time_limit = std::chrono::seconds(30);

    Result<std::string> read_text_file(std::filesystem::path const& path)
    {
        auto read = platform::base::read_file(path);
        // The platform's error number becomes a system error code, so the message names the cause,
        // such as a missing file.
        if (read.is_error())
            return Error::from_error(std::error_code(read.error().number, std::system_category()));
        auto content = read.release_value();
        // Checked here once, so neither the TOML nor the JSON parser is handed a file with broken
        // UTF-8.
        if (!platform::base::text::is_valid_utf8(content))
            return Error("stream did not contain valid UTF-8");
        return content;
    }

    // The TOML library reports bad input by throwing, and this turns the exception into an Error.
    // parse_error is itself a std::exception, so it must be caught first or the line and column
    // would be lost. As the function is noexcept, an exception of another kind would end the
    // process.
    Result<ConfigTable> parse_toml(std::string_view text) noexcept
    {
        try {
            return toml::parse(text);
        } catch (toml::parse_error const& error) {
            auto const& begin = error.source().begin;
            return Error(fmt::format(
                "TOML parse error at line {}, column {}: {}", begin.line, begin.column, error.description()));
        } catch (std::exception const& error) {
            return Error::from_error(error);
        }
    }

    // A JSON number becomes an integer when it is written as one and fits in 64 bits, a float otherwise.
    std::unique_ptr<toml::node> json_number_node(std::string_view text)
    {
        // The spelling decides, not the value: 3 becomes an integer, 3.0 and 3e0 become floats. An
        // integer too large for 64 bits, such as 9223372036854775808, fails the conversion and
        // goes on to the float below.
        if (text.find_first_of(".eE") == std::string_view::npos) {
            std::int64_t integer = 0;
            auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
            if (error == std::errc() && end == text.data() + text.size())
                return std::make_unique<toml::value<std::int64_t>>(integer);
        }
        double number = 0;
        std::from_chars(text.data(), text.data() + text.size(), number);
        return std::make_unique<toml::value<double>>(number);
    }

    // JSON null has no TOML counterpart: a null entry or element is left out.
    std::unique_ptr<toml::node> json_node(json::Value const& value);

    // Calls json_node for the values, which calls back here for nested objects, so the recursion
    // is as deep as the document. Should the map list a key twice, the later non-null value
    // replaces the earlier one.
    toml::table json_table(json::Map const& map)
    {
        toml::table table;
        for (auto const& entry : map) {
            if (auto node = json_node(entry.value))
                table.insert_or_assign(entry.key, std::move(*node));
        }
        return table;
    }

    std::unique_ptr<toml::node> json_node(json::Value const& value)
    {
        switch (value.kind()) {
        case json::Kind::Null:
            return nullptr;
        case json::Kind::Boolean:
            return std::make_unique<toml::value<bool>>(value.as_bool());
        case json::Kind::Number:
            return json_number_node(value.as_number().text());
        case json::Kind::String:
            return std::make_unique<toml::value<std::string>>(value.as_string());
        case json::Kind::Array: {
            auto array = std::make_unique<toml::array>();
            for (auto const& element : value.as_array()) {
                // Leaving out a null moves the later elements up: [1, null, 3] becomes [1, 3].
                if (auto node = json_node(element))
                    array->push_back(std::move(*node));
            }
            return array;
        }
        case json::Kind::Map:
            return std::make_unique<toml::table>(json_table(value.as_map()));
        }
        unreachable();
    }

    Result<ConfigTable> parse_json(std::string_view text)
    {
        auto value = TARN_TRY(json::parse(text));
        // A config is a table of sections, so an array or a bare value at the top has nothing to
        // map to.
        if (!value.is_map())
            return Error("the config document is not a JSON object");
        return json_table(value.as_map());
    }

    bool is_ascii_digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    bool is_ascii_lower(char c)
    {
        return c >= 'a' && c <= 'z';
    }
    bool is_ascii_upper(char c)
    {
        return c >= 'A' && c <= 'Z';
    }
    bool is_ascii_letter(char c)
    {
        return is_ascii_lower(c) || is_ascii_upper(c);
    }
    char to_ascii_upper(char c)
    {
        return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
    }

    // Changes ASCII letters only and does not consult the locale; the bytes of a multi-byte UTF-8
    // character stay as they are.
    std::string to_ascii_upper(std::string_view text)
    {
        std::string result(text);
        for (auto& c : result)
            c = to_ascii_upper(c);
        return result;
    }

    std::string to_ascii_lower(std::string_view text)
    {
        std::string result(text);
        for (auto& c : result) {
            if (is_ascii_upper(c))
                c = static_cast<char>(c - 'A' + 'a');
        }
        return result;
    }

    // Checks the characters before converting, so an empty text, a bad digit and an overflow each
    // get their own message.
    Result<std::int64_t> parse_integer(std::string_view text)
    {
        auto digits = text;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
            digits.remove_prefix(1);
        if (digits.empty())
            return Error("cannot parse an integer from an empty text");
        // This also stops a second sign: without it "+-5" would lose its plus below and be read as
        // -5.
        for (auto c : digits) {
            if (!is_ascii_digit(c))
                return Error(fmt::format("invalid digit `{}` in an integer", c));
        }
        // from_chars takes a "-" but not a "+".
        auto const number = text.front() == '+' ? text.substr(1) : text;
        std::int64_t value = 0;
        auto const [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // 9223372036854775807 is the largest value that fits; one more ends here.
        if (error == std::errc::result_out_of_range)
            return Error("the integer does not fit in 64 bits");
        if (error != std::errc() || end != number.data() + number.size())
            return Error("invalid integer");
        return value;
    }

    // Optional sign, digits, an optional fraction and an optional exponent; no blanks, infinities or NaN.
    bool is_decimal_float(std::string_view text)
    {
        // The digits lambda moves the shared index past a run of digits and is false when there
        // was none. For "1.5e-3" it runs for 1, 5 and 3 and the index ends at the text's size.
        // ".5" and "1." fail, as a digit is needed on both sides of the dot.
        std::size_t index = 0;
        auto const digits = [&] {
            auto const start = index;
            while (index < text.size() && is_ascii_digit(text[index]))
                ++index;
            return index > start;
        };
        if (index < text.size() && (text[index] == '+' || text[index] == '-'))
            ++index;
        if (!digits())
            return false;
        if (index < text.size() && text[index] == '.') {
            ++index;
            if (!digits())
                return false;
        }
        if (index < text.size() && (text[index] == 'e' || text[index] == 'E')) {
            ++index;
            if (index < text.size() && (text[index] == '+' || text[index] == '-'))
                ++index;
            if (!digits())
                return false;
        }
        return index == text.size();
    }

    Result<double> parse_float(std::string_view text)
    {
        if (!is_decimal_float(text))
            return Error("invalid float literal");
        // The check above guarantees at least one digit, so front() has a character to read. The
        // plus is dropped because from_chars does not take one.
        auto const number = text.front() == '+' ? text.substr(1) : text;
        double value = 0;
        auto const [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // A well-formed text can still be too large for a double, such as 1e999.
        if (error == std::errc::result_out_of_range)
            return Error("the float is out of range");
        if (error != std::errc() || end != number.data() + number.size())
            return Error("invalid float literal");
        return value;
    }

    Result<bool> parse_boolean(std::string_view text)
    {
        // The match is exact, so "True", "1" and "yes" are refused.
        if (text == "true")
            return true;
        if (text == "false")
            return false;
        return Error("provided string was not `true` or `false`");
    }

    // A date-time text is read by the TOML parser as the value of a one-key document; anything that could add a
    // second key or a comment is turned away first.
    Result<ConfigTable> parse_date_time_document(std::string_view text)
    {
        if (text.empty() || text.find_first_of("\r\n#=[") != std::string_view::npos)
            return Error("invalid TOML date-time");
        auto document = parse_toml(fmt::format("value = {}", text));
        if (document.is_error())
            return Error("invalid TOML date-time", document.release_error());
        auto table = document.release_value();
        auto const* value = table.get("value");
        // The text may be valid TOML of another type, such as 42 or true, so the parsed value's
        // type is checked as well. Callers rely on this: they use the "value" entry without a null
        // check.
        if (table.size() != 1 || !value || !(value->is_date() || value->is_time() || value->is_date_time()))
            return Error("invalid TOML date-time");
        return table;
    }

    bool is_json_content_type(std::optional<std::string_view> content_type)
    {
        // Comparing the start lets parameters follow, as in "application/json;charset=utf-8".
        // Without a content type the answer is false and the body is read as TOML.
        return content_type && http::is_visible_ascii(*content_type) && content_type->starts_with("application/json");
    }

    bool is_allowed_config_url(http::UrlParts const& parts)
    {
        // Lowercased because URL schemes ignore case, so "HTTPS" counts as https.
        auto const scheme = to_ascii_lower(parts.scheme);
        return scheme == "https" || (scheme == "http" && http::is_loopback_host(parts.host));
    }

} // namespace

Result<ConfigTable> read_config_file(std::filesystem::path const& path, std::string_view env_name)
{
    auto const text = TARN_TRY(read_text_file(path));
    // Only the exact extension ".json" selects the JSON parser; config.dev.json goes there, and
    // any other extension is read as TOML.
    auto table = path.extension() == ".json" ? TARN_TRY(parse_json(text)) : TARN_TRY(parse_toml(text));
    auto const file_name = path.filename().string();
    // The log line is left out for a name that is not UTF-8; the table is returned all the same.
    if (platform::base::text::is_valid_utf8(file_name)) {
        TARN_INFO(config_target, { "message", fmt::format("load the config `{}`", file_name) },
            { "env", std::string(env_name) });
    }
    return table;
}

// Checks the URL before a client is made, so a refused URL causes no request. The body's format
// follows the answer's content type, not the ending of the URL.
Result<ConfigTable> fetch_config_url(std::string_view url, std::string_view env_name)
{
    auto const parts = TARN_TRY(http::parse_url(url));
    if (!is_allowed_config_url(parts))
        return Error("the config url must use https, or http to a loopback host");
    // Redirects are not followed, so an answer cannot send the fetch on to a URL that is not allowed.
    http::ClientSettings settings;
    settings.request_timeout = fetch_time_limit;
    settings.max_redirects = 0;
    auto const client = TARN_TRY(http::Client::create(std::move(settings)));
    http::Request request;
    request.url = std::string(url);
    auto const response = TARN_TRY(client.send(request));
    // Only 200 to 299 passes, so the body of an error page is never parsed as a config.
    if (response.status < 200 || response.status > 299)
        return Error(fmt::format("the config server answered with the status {}", response.status));
    auto table = is_json_content_type(response.header("Content-Type")) ? TARN_TRY(parse_json(response.body))
                                                                       : TARN_TRY(parse_toml(response.body));
    TARN_INFO(config_target, { "message", fmt::format("fetch the config `{}`", http::url_for_log(url)) },
        { "env", std::string(env_name) });
    return table;
}

// Splits a key into words and joins them in upper case with underscores. The loop gathers
// characters in word, and flush moves a finished word to result. "maxIdle" gives MAX_IDLE, and
// "HTTPServer2" gives HTTP_SERVER_2.
std::string constant_case(std::string_view key)
{
    std::string result;
    std::string word;
    auto const flush = [&] {
        // Repeated, leading or trailing separators leave an empty word, which adds no underscore:
        // "--a__b" gives A_B.
        if (word.empty())
            return;
        if (!result.empty())
            result.push_back('_');
        result.append(to_ascii_upper(word));
        word.clear();
    };
    for (std::size_t index = 0; index < key.size(); ++index) {
        auto const c = key[index];
        if (c == '_' || c == '-' || c == ' ') {
            flush();
            continue;
        }
        if (!word.empty()) {
            auto const previous = word.back();
            // Tells the last capital of an abbreviation from the first of the next word. In
            // "HTTPServer" the S follows a capital and is followed by a lower-case e, so the split
            // falls before S and not inside HTTP.
            auto const next_is_lower = index + 1 < key.size() && is_ascii_lower(key[index + 1]);
            auto const boundary = (is_ascii_lower(previous) && is_ascii_upper(c))
                || (is_ascii_letter(previous) && is_ascii_digit(c)) || (is_ascii_digit(previous) && is_ascii_letter(c))
                || (is_ascii_upper(previous) && is_ascii_upper(c) && next_is_lower);
            if (boundary)
                flush();
        }
        word.push_back(c);
    }
    // The last word has no separator after it, so it is still waiting here.
    flush();
    return result;
}

std::string override_variable_name(std::string_view section, std::string_view key)
{
    // The section is only put in upper case, while the key is split into words: section
    // "redisCache" with key "maxIdle" gives TARN_REDISCACHE_MAX_IDLE. Keys such as "maxIdle" and
    // "max_idle" in one section therefore share a variable.
    return fmt::format("TARN_{}_{}", to_ascii_upper(section), constant_case(key));
}

// The type of the existing node chooses the parser, so an override can change a value but not its
// type. The node is assigned only after the text has been parsed, so a failure leaves the old
// value in place.
Result<void> apply_override(toml::node& value, std::string_view text)
{
    switch (value.type()) {
    // The text is taken as it stands; quotes around it would become part of the value.
    case toml::node_type::string:
        *value.as_string() = std::string(text);
        return {};
    case toml::node_type::integer:
        *value.as_integer() = TARN_TRY(parse_integer(text));
        return {};
    case toml::node_type::floating_point:
        *value.as_floating_point() = TARN_TRY(parse_float(text));
        return {};
    case toml::node_type::boolean:
        *value.as_boolean() = TARN_TRY(parse_boolean(text));
        return {};
    // A date-time keeps its form: a local date stays a local date, a time a time, a date-time a date-time.
    case toml::node_type::date: {
        // parsed points into document, so document has to stay alive until the value has been
        // copied.
        auto document = TARN_TRY(parse_date_time_document(text));
        auto const* parsed = document.get("value")->as_date();
        if (!parsed)
            return Error("expected a TOML local date");
        *value.as_date() = parsed->get();
        return {};
    }
    case toml::node_type::time: {
        auto document = TARN_TRY(parse_date_time_document(text));
        auto const* parsed = document.get("value")->as_time();
        if (!parsed)
            return Error("expected a TOML local time");
        *value.as_time() = parsed->get();
        return {};
    }
    // The library keeps date-times with and without an offset in one type, so the text may add or
    // drop the offset.
    case toml::node_type::date_time: {
        auto document = TARN_TRY(parse_date_time_document(text));
        auto const* parsed = document.get("value")->as_date_time();
        if (!parsed)
            return Error("expected a TOML date-time");
        *value.as_date_time() = parsed->get();
        return {};
    }
    // An array or a nested table cannot be replaced through a variable; the attempt is an error.
    case toml::node_type::array:
    case toml::node_type::table:
        return Error(fmt::format("cannot parse non-primitive value: {}", text));
    case toml::node_type::none:
        break;
    }
    unreachable();
}

// Walks the entries already in the document, two levels deep: section, then key. A variable can
// therefore change an existing key but not add one, and a top-level entry that is not a table is
// skipped. A text that does not parse is logged, and the walk goes on with the old value kept.
void apply_env_overrides(ConfigTable& document, VariableLookup const& variables)
{
    for (auto&& [section_key, section_node] : document) {
        auto* section = section_node.as_table();
        if (!section)
            continue;
        for (auto&& [key, value] : *section) {
            auto const name = override_variable_name(section_key.str(), key.str());
            auto const text = variables(name);
            if (!text)
                continue;
            auto const applied = apply_override(value, *text);
            if (applied.is_error()) {
                TARN_ERROR(state_target,
                    { "message",
                        fmt::format("invalid environment variable `{}`: {}", name, applied.error().to_string()) });
            }
        }
    }
}

ConfigTable load_config_document(
    std::string_view env_name, VariableLookup const& variables, std::filesystem::path const& config_dir)
{
    ConfigTable document;
    auto const url = variables("TARN_APP_CONFIG_URL");
    // An empty variable counts as unset. Once a URL is given the file is not tried, even when the
    // fetch fails; the document then stays empty.
    if (url && !url->empty()) {
        auto fetched = fetch_config_url(*url, env_name);
        if (fetched.is_error()) {
            TARN_ERROR(state_target,
                { "message",
                    fmt::format("fail to fetch the config url `{}`: {}", http::url_for_log(*url),
                        fetched.error().to_string()) });
        } else {
            document = fetched.release_value();
        }
    } else {
        // Becomes the file's extension: "JSON" with the environment dev gives config.dev.json.
        // Unset means toml.
        auto const format = to_ascii_lower(variables("TARN_APP_CONFIG_FORMAT").value_or("toml"));
        std::error_code error;
        auto const found = std::filesystem::exists(config_dir, error);
        // A missing directory is only a warning, while a directory without the expected file ends
        // as an error in the log below.
        if (!found || error) {
            TARN_WARN(state_target, { "message", fmt::format("no config file found in `{}`", config_dir.string()) });
        } else {
            auto const path = config_dir / fmt::format("config.{}.{}", env_name, format);
            auto read = read_config_file(path, env_name);
            if (read.is_error()) {
                TARN_ERROR(state_target,
                    { "message",
                        fmt::format(
                            "fail to read the config file `{}`: {}", path.string(), read.error().to_string()) });
            } else {
                document = read.release_value();
            }
        }
    }
    // Runs last so that variables win over the URL and the file alike. On an empty document it
    // changes nothing, as there are no entries to override.
    apply_env_overrides(document, variables);
    return document;
}

} // namespace tarn_core::state
