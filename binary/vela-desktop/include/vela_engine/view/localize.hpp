#pragma once

#include <tarn_core/i18n/translate.hpp>
#include <tarn_core/result.hpp>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view {

/// The text of the i18n key `key` (a message id, or id "." attribute) with `arguments`, in the application's default
/// locale; fails with the translation's error text. The views show nothing of a component whose text fails.
[[nodiscard]] tarn_core::Result<std::string> localize(
    std::string_view key, std::optional<tarn_core::i18n::Arguments> arguments = std::nullopt);

/// The texts of several keys translated without arguments, looked up by key, so that no reordering of the keys can
/// give a label another's text. Shipped keys are translated with `TARN_MUST(Texts::translate({ … }))`.
class Texts {
public:
    /// Translates every key (`localize`); fails with the first that does not translate.
    static tarn_core::Result<Texts> translate(std::initializer_list<std::string_view> keys);

    /// The text of a key that was translated (asserts that it was).
    [[nodiscard]] std::string const& operator[](std::string_view key) const;

private:
    std::map<std::string, std::string, std::less<>> m_texts;
};

} // namespace vela_engine::view
