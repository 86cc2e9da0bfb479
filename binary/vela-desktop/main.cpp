// The desktop application's entry: boots the framework and opens the window. The page shows the application's
// name until the shell's views replace it.
#include "project_paths.hpp"

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>

#include <tarn_ui/application/desktop.hpp>

#include <tarn_core/application/application.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using tarn_core::application::Application;

struct HomeRoute {
    static std::optional<HomeRoute> parse(std::string_view) { return HomeRoute {}; }
    static platform::reactive::Node view(HomeRoute const&)
    {
        return platform::reactive::Element("h1")
            .attribute("class", "title")
            .child(platform::reactive::Node::text(std::string(Application::name())))
            .build();
    }
};

} // namespace

int main()
{
    // What the build knows of the package, unless the environment says otherwise.
    ::setenv("TARN_PKG_NAME", "Vela", 0);
    ::setenv("TARN_PKG_VERSION", VELA_VERSION, 0);
    ::setenv("TARN_MANIFEST_DIR", PROJECT_SOURCE_ROOT, 0);

    // The one evaluation service of the application; it joins its runs when `main` returns.
    vela_notebook::cell::EvaluatorRegistry registry;
    vela_notebook::cell::register_builtin_evaluators(registry);
    vela_notebook::cell::EvaluationService evaluations(std::move(registry));

    auto desktop = Application::boot<tarn_ui::application::Desktop<HomeRoute>>();
    desktop.context_menu = true;
    tarn_ui::application::Desktop<HomeRoute>::launch(std::move(desktop), {});
}
