#pragma once

#include <cstdint>
#include <platform/fluent/bundle.hpp>
#include <string>
#include <tarn_core/error.hpp>
#include <utility>
#include <vector>

namespace tarn_core::i18n {

/// Why a translation failed.
class TranslationError {
public:
    enum class Kind : std::uint8_t {
        BundleNotFound,
        MessageNotFound,
        AttributeNotFound,
        FormatFailed,
        ResolverErrors,
    };

    /// No bundle serves the requested locale, and there is no default bundle.
    static TranslationError bundle_not_found() { return TranslationError(Kind::BundleNotFound); }

    /// The chosen bundle has no message `key`, or the message has no value of its own.
    static TranslationError message_not_found(std::string key)
    {
        TranslationError error(Kind::MessageNotFound);
        error.m_first = std::move(key);
        return error;
    }

    /// The chosen bundle has no message `message_id`, or it has no attribute `attribute_name`.
    static TranslationError attribute_not_found(std::string message_id, std::string attribute_name)
    {
        TranslationError error(Kind::AttributeNotFound);
        error.m_first = std::move(message_id);
        error.m_second = std::move(attribute_name);
        return error;
    }

    /// Writing the formatted text failed; `failure` is the formatting failure's text.
    static TranslationError format_failed(std::string failure)
    {
        TranslationError error(Kind::FormatFailed);
        error.m_first = std::move(failure);
        return error;
    }

    /// The formatter reported problems (an argument not given, a missing or cyclic reference, ...).
    static TranslationError resolver_errors(std::vector<platform::fluent::ResolverError> errors)
    {
        TranslationError error(Kind::ResolverErrors);
        error.m_resolver_errors = std::move(errors);
        return error;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// The key (`MessageNotFound`), the message id (`AttributeNotFound`) or the failure text (`FormatFailed`).
    [[nodiscard]] std::string const& key() const { return m_first; }
    /// The attribute name (`AttributeNotFound`).
    [[nodiscard]] std::string const& attribute_name() const { return m_second; }
    /// The formatter's problems (`ResolverErrors`).
    [[nodiscard]] std::vector<platform::fluent::ResolverError> const& errors() const { return m_resolver_errors; }

    /// The display text, such as "no localization message `key`".
    [[nodiscard]] std::string to_string() const;

    /// The framework error whose message is the display text.
    [[nodiscard]] error::Error to_error() const { return error::Error(to_string()); }

private:
    explicit TranslationError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    std::string m_first;
    std::string m_second;
    std::vector<platform::fluent::ResolverError> m_resolver_errors;
};

} // namespace tarn_core::i18n
