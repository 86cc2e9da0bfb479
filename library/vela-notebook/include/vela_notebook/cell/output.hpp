#pragma once

#include <vela_notebook/media/media_type.hpp>
#include <vela_notebook/value/value.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace vela_notebook::cell {

/// The message text of a failed evaluation, kept as it was produced (escaped only when rendered).
struct ErrorText {
    std::string message;

    friend bool operator==(ErrorText const&, ErrorText const&) = default;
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

    friend bool operator==(Output const&, Output const&) = default;
};

} // namespace vela_notebook::cell
