/*
 * Turns a translation failure into its message, built from the kind and the texts stored with it.
 */
#include "tarn_core/i18n/translation_error.hpp"

#include <tarn_core/unreachable.hpp>

#include <string>

namespace tarn_core::i18n {

std::string TranslationError::to_string() const
{
    switch (m_kind) {
    case Kind::BundleNotFound:
        return "localization bundle does not exits";
    case Kind::MessageNotFound:
        return "no localization message `" + m_first + "`";
    case Kind::AttributeNotFound:
        return "no localization message attribute `" + m_first + "." + m_second + "`";
    case Kind::FormatFailed:
        return "format error: " + m_first;
    case Kind::ResolverErrors:
        return "errors occurred for Fluent runtime system";
    }
    // The switch has no default, so compilers can warn when a new kind lacks a message.
    unreachable();
}

} // namespace tarn_core::i18n
