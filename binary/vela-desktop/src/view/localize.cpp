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

} // namespace vela_engine::view
