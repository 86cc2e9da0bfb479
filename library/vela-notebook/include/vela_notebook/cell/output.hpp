#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/media/media_type.hpp>
#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/value/value.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vela_notebook::cell {

/// The message text of a failed evaluation, kept as it was produced (escaped only when rendered).
struct ErrorText {
    std::string message;

    friend bool operator==(ErrorText const&, ErrorText const&) = default;
};

/// The converters that turn a text resource of Typst or Markdown into shown HTML. Either may be left empty; such a
/// resource is then shown as it is.
struct DocumentRenderers {
    /// Compiles a Typst source with the default document settings into SVG text.
    std::function<Result<std::string>(std::string_view source)> typst_svg;
    /// Renders a Markdown text into HTML.
    std::function<Result<std::string>(std::string_view markdown)> markdown_html;
};

/// What evaluating one cell produced: the value or the failure's text, how it is shown, how long it took, whether it
/// is finished, whether the cells after it run next, and extra data (such as `raw_text`, the text a rendered output
/// was made from).
struct Output {
    std::variant<value::Value, ErrorText> data;
    media::MediaType media_type { media::MediaType::Value };
    /// Zero when not measured.
    std::chrono::nanoseconds execution_time { 0 };
    bool completed { true };
    bool continue_with_next { false };
    value::Dict extra;
    /// Read from a file (a saved notebook, a document, an import) rather than made by a run of this session: the page
    /// loads nothing it shows from the web until the user lets it. Neither stored nor compared.
    bool from_file { false };

    /// Flag-byte bits: `completed` is 2, `continue_with_next` 4.
    static constexpr std::uint8_t completed_bit = 0x02;
    static constexpr std::uint8_t continue_bit = 0x04;

    /// The flag byte of `completed` and `continue_with_next`.
    [[nodiscard]] std::uint8_t flags() const
    {
        return static_cast<std::uint8_t>((completed ? completed_bit : 0) | (continue_with_next ? continue_bit : 0));
    }

    [[nodiscard]] bool is_error() const { return std::holds_alternative<ErrorText>(data); }

    /// The value, or null for an error output.
    [[nodiscard]] value::Value const* value() const { return std::get_if<value::Value>(&data); }

    /// The error text, or null for a value output.
    [[nodiscard]] std::string const* error_text() const
    {
        auto const* error = std::get_if<ErrorText>(&data);
        return error ? &error->message : nullptr;
    }

    /// The output of an evaluation result: an error as an `error` output; a text resource (`mime_type` of type text
    /// and `content` text) as a `text` output keeping the content as `raw_text`, Typst and Markdown rendered through
    /// `renderers` (their failures become error outputs); any other value under its media kind, or `value`. Completed,
    /// zero time. Never fails.
    static Output from_value(Result<value::Value> result, DocumentRenderers const& renderers = {});

    /// Appends the lines of the output's TOML table (`key = value`, each ended by a line end), keys in the order
    /// `media_type`, `execution_time` (seconds as a float), `completed` (only when false), `error` (the raw text) or
    /// `data` (left out for null data), `extra` (only when not empty). Never fails.
    void write_toml(std::string& text) const;

    /// The output of a stored TOML value, whose strings it takes; keys of unexpected kinds take their defaults.
    /// Never fails.
    static Output from_toml(toml::Value stored);

    /// Equal data, media type, time, states and extra data, wherever each output came from.
    friend bool operator==(Output const& a, Output const& b)
    {
        return a.data == b.data && a.media_type == b.media_type && a.execution_time == b.execution_time
            && a.completed == b.completed && a.continue_with_next == b.continue_with_next && a.extra == b.extra;
    }
};

/// Appends the TOML form of a value, inline: null as the text "null", bytes as base64 text, lists as arrays, dicts as
/// inline tables; a list of more than 100 dicts and a data frame of more than 100 rows as { `samples` = the first
/// 100, `total_rows` = the count }.
void write_toml_value(std::string& text, value::Value const& value);

/// Stores `mime` as a string under `mime_type`; returns the value replaced, if any.
std::optional<value::Value> set_mime_type(value::Dict& dict, std::string_view mime);

/// Stores `text` as a string under `raw_text`; returns the value replaced, if any.
std::optional<value::Value> set_raw_text(value::Dict& dict, std::string_view text);

/// Stores `bytes` under `content`; returns the value replaced, if any.
std::optional<value::Value> set_content_bytes(value::Dict& dict, value::Bytes bytes);

} // namespace vela_notebook::cell
