#pragma once

#include <tarn_core/i18n/translate.hpp>
#include <tarn_core/result.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::explorer {

/// The text of an i18n key in the default locale, with the named arguments; fails with the translation error
/// (missing bundle or message, formatting failure) as the framework's error.
[[nodiscard]] tarn_core::Result<std::string> localize(
    std::string_view key, std::optional<tarn_core::i18n::Arguments> arguments = std::nullopt);

/// The texts of `keys` without arguments, in their order; fails with the first translation error.
[[nodiscard]] tarn_core::Result<std::vector<std::string>> localize_all(std::initializer_list<std::string_view> keys);

} // namespace vela_engine::view::explorer
