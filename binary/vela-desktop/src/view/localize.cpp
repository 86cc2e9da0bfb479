#include <vela_engine/view/localize.hpp>

#include <tarn_core/error.hpp>
#include <tarn_core/i18n/bundle_table.hpp>

#include <utility>

namespace vela_engine::view {

tarn_core::Result<std::string> localize(std::string_view key, std::optional<tarn_core::i18n::Arguments> arguments)
{
    auto text = tarn_core::i18n::translate(key, std::move(arguments), tarn_core::i18n::default_locale());
    if (text.is_error())
        return tarn_core::error::Error(text.error().to_string());
    return text.release_value().release_string();
}

tarn_core::Result<std::vector<std::string>> localize_all(std::initializer_list<std::string_view> keys)
{
    std::vector<std::string> texts;
    texts.reserve(keys.size());
    for (auto const key : keys)
        texts.push_back(TARN_TRY(localize(key)));
    return texts;
}

} // namespace vela_engine::view
