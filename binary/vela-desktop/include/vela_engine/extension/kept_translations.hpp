#pragma once

#include <tarn_core/result.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vela_engine::extension {

/// Texts of i18n keys, each translated at its first successful use and kept for the rest of the run, so that a later
/// change of locale leaves them as they were. A failed translation is not kept: the next use tries again.
class KeptTranslations {
public:
    /// Translates a key without arguments; fails when the key or its bundle is missing.
    using Translate = std::function<tarn_core::Result<std::string>(std::string_view key)>;

    explicit KeptTranslations(Translate translate)
        : m_translate(std::move(translate))
    {
    }

    /// The process's texts, in the application's default locale.
    static KeptTranslations& shared();

    /// The kept text of `key`, translated now when it has none; fails with `failure_message` when it cannot be.
    tarn_core::Result<std::string> get(std::string_view key, std::string_view failure_message);

private:
    Translate m_translate;
    std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_kept;
};

/// Translates a key without arguments in the application's default locale.
[[nodiscard]] KeptTranslations::Translate default_locale_translator();

} // namespace vela_engine::extension
