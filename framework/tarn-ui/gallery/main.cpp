// Serves a gallery of the UI kit to a browser on the loopback interface, for the browser tests: `kit` shows every
// component, `icons` every icon shape. Prints the page's address on its first line of output and runs until its
// standard input closes. Bulma's stylesheet comes from the pinned npm copy.
#include "gallery.hpp"
#include "platform/webview/served_page.hpp"
#include "tarn_ui/icon/svg_icon.hpp"

#include <platform/base/file.hpp>

#include <project_paths.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using platform::reactive::Element;
using platform::reactive::Node;

struct GalleryProps {
    std::string stylesheet;
    bool icons = false;
    bool operator==(GalleryProps const&) const = default;
};

Node Gallery(platform::reactive::Scope&, GalleryProps const& props)
{
    return Element("div")
        .child(Element("link").attribute("rel", "stylesheet").attribute("href", props.stylesheet).build())
        .child(props.icons ? tarn_ui::gallery::icon_page() : tarn_ui::gallery::kit_page())
        .build();
}

} // namespace

int main(int argc, char** argv)
{
    std::string_view const page = argc > 1 ? argv[1] : "kit";
    if (page != "kit" && page != "icons") {
        std::fprintf(stderr, "usage: tarn_ui_gallery [kit|icons]\n");
        return 2;
    }
    std::string const bulma
        = platform::base::read_file(PROJECT_NPM_MODULES_DIR "/bulma/css/bulma.min.css").value_or(std::string());
    if (bulma.empty()) {
        std::fprintf(stderr, "fail to read the stylesheet: `%s`\n", PROJECT_NPM_MODULES_DIR "/bulma/css/bulma.min.css");
        return 1;
    }
    platform::reactive::BrowserHostOptions options;
    options.title = "UI kit gallery";
    options.routes.push_back({ "/bulma.css", "text/css; charset=utf-8", [&bulma] { return bulma; } });
    return platform::webview::serve_page_until_input_closes(std::move(options), [&](std::string_view token) {
        // The icons draw their shapes from the sprite, as in the desktop page.
        return platform::reactive::Node::fragment({ platform::reactive::component(&tarn_ui::icon::IconSprite),
            platform::reactive::component(Gallery,
                GalleryProps { .stylesheet = "/bulma.css?" + std::string(token), .icons = page == "icons" }) });
    });
}
