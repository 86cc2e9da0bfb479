#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tarn_core/error.hpp>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarn_core::validation {

/// The failure of a parsed format ("date", "uuid", "host", ...), kept as the context of the recorded error.
struct FormatError {
    std::string message;
};

inline std::string error_text(FormatError const& error)
{
    return error.message;
}
inline std::optional<std::string> error_cause(FormatError const&)
{
    return std::nullopt;
}

/// One recorded failure: the field (a text that outlives the validation, normally a static field name) and what
/// is wrong with it.
struct ValidationEntry {
    std::string_view field;
    error::Error error { "" };
};

/// The failures found while a value is examined, in the order they were recorded. A validation never fails and
/// never stops an examination; it is a success when it holds no entry. The first four entries live inside it.
class Validation {
public:
    /// An empty validation.
    Validation() = default;

    /// Records `message` (a static text) under `field`.
    void record(std::string_view field, error::StaticText message) { append(field, error::Error(message)); }

    /// Records a message of the caller's making under `field`.
    template<error::OwnedText Text> void record(std::string_view field, Text&& message)
    {
        append(field, error::Error(std::forward<Text>(message)));
    }

    /// Records a framework error under `field` as it is.
    void record_fail(std::string_view field, error::Error error) { append(field, std::move(error)); }

    /// Records a foreign error under `field`, converted by `Error::from_error` (it travels along as the context).
    template<typename Foreign>
    requires error::ForeignError<std::remove_cvref_t<Foreign>>
    void record_fail(std::string_view field, Foreign&& foreign)
    {
        append(field, error::Error::from_error(std::forward<Foreign>(foreign)));
    }

    /// Examines `value` against the named format and records at most one entry under `field` when it is not
    /// accepted. Character formats log the failure at WARN under `tarn_core::validation::validator::<format>`; an
    /// unknown format records nothing and logs "unsupported format `<format>` for the field `<field>`" at WARN under
    /// `tarn_core::validation`. Any byte sequence is accepted as input; invalid UTF-8 fails every character format.
    void validate_format(std::string_view field, std::string_view value, std::string_view format);

    /// Whether nothing was recorded.
    [[nodiscard]] bool is_success() const { return m_count == 0; }

    /// The entries in recording order.
    [[nodiscard]] std::span<ValidationEntry const> entries() const
    {
        if (m_count <= m_inline.size())
            return { m_inline.data(), m_count };
        return m_spilled;
    }

private:
    void append(std::string_view field, error::Error error);

    static constexpr std::size_t inline_capacity = 4;
    std::array<ValidationEntry, inline_capacity> m_inline {};
    std::vector<ValidationEntry> m_spilled;
    std::size_t m_count { 0 };
};

} // namespace tarn_core::validation
