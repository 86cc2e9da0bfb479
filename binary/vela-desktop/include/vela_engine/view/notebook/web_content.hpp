#pragma once

#include <vela_engine/extension/init/app_init.hpp>

#include <vela_notebook/notebook/notebook.hpp>

#include <tarn_core/result.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <string_view>

namespace vela_engine::view::notebook {

/// The section of the user settings that names the notebook files whose outputs may load from the web.
inline constexpr std::string_view web_content_section = "WebContent";

/// Whether the outputs a notebook read from its file may load images and media from the web: the user let them, once,
/// for this file (or the address it was read from). Outputs of the user's own runs load them always.
[[nodiscard]] bool loads_web_content(
    extension::init::AppInit const& settings, vela_notebook::notebook::Notebook const& notebook);

/// Remembers in the settings that the notebook's file may load web content. Fails with "fail to load the web content
/// of a notebook: <error>" when the notebook has neither file nor address, or the settings refuse the key; a write
/// behind that fails later goes to `failed` with the same beginning.
tarn_core::Result<void> allow_web_content(extension::init::AppInit& settings,
    vela_notebook::notebook::Notebook const& notebook, extension::init::SettingFailed failed = {});

/// Whether an output that the notebook read from its file names an address on the web, which the page does not load
/// from such an output.
[[nodiscard]] bool holds_web_addresses_from_file(vela_notebook::notebook::Notebook const& notebook);

/// The notice at the top of the active notebook while outputs read from its file show nothing from the web; its
/// button loads the web content and remembers that for the file.
platform::reactive::Node WebContentNotice(platform::reactive::Scope& scope);

} // namespace vela_engine::view::notebook
