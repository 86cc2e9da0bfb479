#pragma once

#include <tarn_core/i18n/translate.hpp>
#include <tarn_core/result.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view {

/// The text of the i18n key `key` (a message id, or id "." attribute) with `arguments`, in the application's default
/// locale; fails with the translation's error text. The views show nothing of a component whose text fails.
[[nodiscard]] tarn_core::Result<std::string> localize(
    std::string_view key, std::optional<tarn_core::i18n::Arguments> arguments = std::nullopt);

/// The texts of `keys` without arguments (`localize`), in their order; fails with the first translation's error.
[[nodiscard]] tarn_core::Result<std::vector<std::string>> localize_all(std::initializer_list<std::string_view> keys);

} // namespace vela_engine::view
