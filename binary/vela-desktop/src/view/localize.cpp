/*
 * Translates view texts into the default locale, one key at a time or as a set built up front,
 * where the first key that fails gives up the whole set and later lookups by key only read it.
 */
#include <vela_engine/view/localize.hpp>

#include <tarn_core/error.hpp>
#include <tarn_core/i18n/bundle_table.hpp>

#include <cassert>
#include <utility>

namespace vela_engine::view {

tarn_core::Result<std::string> localize(std::string_view key, std::optional<tarn_core::i18n::Arguments> arguments)
{
    auto text = tarn_core::i18n::translate(key, std::move(arguments), tarn_core::i18n::default_locale());
    if (text.is_error())
        return tarn_core::error::Error(text.error().to_string());
    return text.release_value().release_string();
}

tarn_core::Result<Texts> Texts::translate(std::initializer_list<std::string_view> keys)
{
    Texts texts;
    for (auto const key : keys)
        texts.m_texts.insert_or_assign(std::string(key), TARN_TRY(localize(key)));
    return texts;
}

std::string const& Texts::operator[](std::string_view key) const
{
    // Holds only for keys that were given to translate; a lookup does not translate on demand.
    auto const found = m_texts.find(key);
    assert(found != m_texts.end() && "the key was translated");
    return found->second;
}

} // namespace vela_engine::view
