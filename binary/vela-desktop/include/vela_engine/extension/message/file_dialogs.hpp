#pragma once

#include <vela_engine/extension/kept_translations.hpp>

#include <platform/webview/desktop.hpp>

namespace vela_engine::extension::message {

/// The dialog that opens a notebook or document: its translated title and the filters vela, velad, ipynb, md, typ
/// and every file, each left out when its name does not translate (an untranslated title stays empty).
[[nodiscard]] platform::webview::FileDialogRequest open_file_dialog(KeptTranslations::Translate const& translate);

/// The dialog that saves a notebook: the filters vela, velad, md, typ and html; it asks before replacing a file.
[[nodiscard]] platform::webview::FileDialogRequest save_file_dialog(KeptTranslations::Translate const& translate);

/// The dialog that picks the folder a download goes to: a title only.
[[nodiscard]] platform::webview::FileDialogRequest download_file_dialog(KeptTranslations::Translate const& translate);

} // namespace vela_engine::extension::message
