#pragma once

#include <string>

namespace platform::webview {

/// The names under which an application's page lives in the web view: the application names them, this layer
/// knows none of its own beyond the plain defaults below.
struct PageNames {
    /// The URI scheme of the page and of the files served to it ("<scheme>://app/").
    std::string scheme = "app";
    /// The scheme of local pages shown in frames, an origin apart ("<frame_scheme>://local/<absolute path>").
    std::string frame_scheme = "app-frame";
    /// The script world of the page runtime and its bridge, apart from the page's own scripts.
    std::string script_world = "page-runtime";
    /// The script-message handler, in that world, that the runtime posts to.
    std::string message_handler = "page";

    friend bool operator==(PageNames const&, PageNames const&) = default;
};

/// Names the application's page for every window opened after it. Name it once as the application starts, before
/// any window opens (a window keeps the names it opened with); until then the defaults hold.
void set_page_names(PageNames names);

/// The names `set_page_names` gave, or the defaults.
[[nodiscard]] PageNames const& page_names();

/// "<scheme>://app/": the base that every address of the application's page and files begins with.
[[nodiscard]] std::string page_base_url();

/// "<frame_scheme>://local/": the base of frame addresses; the absolute path of a local file follows without its
/// leading slash ("…://local/home/a.html").
[[nodiscard]] std::string frame_base_url();

} // namespace platform::webview
