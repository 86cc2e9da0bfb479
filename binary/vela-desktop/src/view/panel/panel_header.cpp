/*
 * Draws the header bar of the auxiliary panel: on the left the resource form, the open file's name
 * with a status marker, or nothing, and on the right a row of action links. Each render works from
 * one reading of the workspace signal, while clicks change the workspace through update or spawn a
 * task on the scope. The open and save tasks run the same course: wait for the dialog, stop if
 * nothing was chosen, do the file work, and record the activity only if that succeeded. Submitting
 * the form stores an address in panel_url, which AuxiliaryPanel reads to decide what to show
 * beneath the header.
 */
#include "vela_engine/view/panel/panel_header.hpp"

#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/extension/message/file_dialogs.hpp>
#include <vela_engine/service/activity.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/layout/page_export.hpp>
#include <vela_engine/view/layout/run_all.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/panel/auxiliary_panel.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/workspace.hpp>

#include <tarn_ui/application/desktop.hpp>
#include <tarn_ui/form/button.hpp>
#include <tarn_ui/form/field.hpp>
#include <tarn_ui/form/form_values_map.hpp>
#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/webview/desktop.hpp>
#include <platform/webview/desktop_host.hpp>
#include <platform/webview/page_names.hpp>

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vela_engine::view::panel {

using vela_notebook::notebook::Notebook;
using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

namespace {

    namespace icon = tarn_ui::icon;

    template<typename Shape> Node icon_of()
    {
        return component(icon::SvgIcon<Shape>, icon::SvgIconProps::build());
    }

    // The text colour classes of usable and unusable actions. The two greys trade places with the
    // theme: on a light page enabled is the dark grey and disabled the light one, and on a dark
    // page it is the other way round.
    struct ActionClasses {
        std::string enabled;
        std::string disabled;
    };

    // An explicit theme decides alone. An unspecified one follows the desktop's dark status, and
    // where there is no desktop context, or its desktop pointer is null, the answer is light.
    bool is_light(Scope& scope)
    {
        switch (layout::use_signal<tarn_ui::ThemeMode>(scope).read()) {
        case tarn_ui::ThemeMode::Dark:
            return false;
        case tarn_ui::ThemeMode::Light:
            return true;
        case tarn_ui::ThemeMode::Unspecified:
            if (auto const* desktop = scope.try_use_context<platform::webview::DesktopContext>();
                desktop && desktop->desktop)
                return !desktop->desktop->status().read().dark;
            return true;
        }
        // Each case above returns, so this is reached only by a value outside the three
        // enumerators.
        tarn_core::unreachable();
    }

    Node enabled_action(std::string class_text, std::string title, Node shape, std::function<void(Event&)> click)
    {
        return Element("a")
            .attribute("class", std::move(class_text))
            .attribute("title", std::move(title))
            .on(EventType::Click, std::move(click))
            .child(std::move(shape))
            .build();
    }

    // Disabled means that no click handler is attached at all; the colour class and the default
    // cursor only show it. An action that must not run has to be built here and not through
    // enabled_action.
    Node disabled_action(std::string class_text, std::string title, Node shape)
    {
        return Element("a")
            .attribute("class", std::move(class_text))
            .style("cursor", "default")
            .attribute("title", std::move(title))
            .child(std::move(shape))
            .build();
    }

    // The text of a submitted resource as the resource's address: web and file addresses as written, anything else
    // (a local path) as an address of the web view's local resources.
    std::optional<std::string> resource_address(std::string const& text)
    {
        // Text that does not parse as a resource address yields nothing, and the submit handler
        // then leaves the panel as it was.
        if (tarn_ui::application::parse_resource_url(text).is_error())
            return std::nullopt;
        if (text.starts_with("http://") || text.starts_with("https://") || text.starts_with("file://"))
            return text;
        // An absolute path brings its own leading slash, so "/home/a.html" becomes the base
        // followed by "/home/a.html". That is the form frame_address recognises: it strips the
        // base and the slash and keeps "home/a.html".
        return platform::webview::page_base_url() + text;
    }

    // Records the file as the auxiliary panel's open file, off the UI thread; a failure is logged.
    reactive::Task<void> record_auxiliary_activity(
        Scope& scope, std::filesystem::path path, service::Context const& context)
    {
        // The worker gets its own path and its own copy of the context, so it does not reach back
        // into this coroutine's parameters from another thread.
        auto record = scope.run_on_worker([path = std::move(path), context] {
            return service::activity::record_file_status_activity(
                path, std::nullopt, service::activity::Panel::Auxiliary, context);
        });
        auto recorded = co_await record;
        if (recorded.is_error())
            TARN_ERROR(panel_target,
                { "message", fmt::format("fail to record an activity: {}", recorded.error().to_string()) });
    }

    // The dialog and the workspace signal are held by value in the coroutine, but scope and
    // context are references used again after the waits, so both must outlive the task.
    reactive::Task<void> read_auxiliary_document(Scope& scope, platform::webview::FileDialogRequest dialog,
        Signal<Workspace> workspace, service::Context const& context)
    {
        auto& desktop = platform::webview::use_desktop(scope);
        auto answer = desktop.choose_files(std::move(dialog));
        auto chosen = co_await answer;
        // An empty answer ends the task quietly: nothing is read, recorded or logged.
        if (chosen.empty())
            co_return;
        // Only the first chosen file is used, even if the answer holds more. The path is kept
        // because it is needed twice, for reading and then for recording.
        auto const path = chosen.front();
        auto reading = layout::read_into_auxiliary(layout::opening_of(scope, workspace, panel_target), path);
        auto read = co_await std::move(reading);
        // Leaving here keeps a file that could not be read from being recorded as the panel's open
        // file.
        if (read.is_error()) {
            TARN_ERROR(panel_target,
                { "message", fmt::format("fail to read the auxiliary document: {}", read.error().message()) });
            co_return;
        }
        auto record = record_auxiliary_activity(scope, path, context);
        co_await std::move(record);
    }

    // Follows the same steps as read_auxiliary_document, but the file work is a save_as on the
    // notebook inside a workspace update instead of an awaited read. The same lifetime rule holds
    // for scope and context.
    reactive::Task<void> save_auxiliary_document(Scope& scope, platform::webview::FileDialogRequest dialog,
        Signal<Workspace> workspace, service::Context const& context)
    {
        auto& desktop = platform::webview::use_desktop(scope);
        auto answer = desktop.choose_files(std::move(dialog));
        auto chosen = co_await answer;
        if (chosen.empty())
            co_return;
        auto const path = chosen.front();
        // Filled in by the update callback through a reference and tested straight afterwards, so
        // the callback has to have run by the time update returns.
        vela_notebook::Result<void> saved;
        workspace.update(
            [&](Workspace& state) { saved = state.auxiliary.save_as(path, layout::page_export_file_services()); });
        if (saved.is_error()) {
            TARN_ERROR(panel_target,
                { "message", fmt::format("fail to save the auxiliary document: {}", saved.error().message()) });
            co_return;
        }
        auto record = record_auxiliary_activity(scope, path, context);
        co_await std::move(record);
    }

    // The titles of the actions, in their order.
    constexpr std::array<std::string_view, 8> title_keys { "auxiliary-panel.load", "open-file", "save-file", "run-all",
        "clear-all", "auxiliary-panel.shrink", "auxiliary-panel.expand", "auxiliary-panel.close" };

} // namespace

Node PanelHeader(Scope& scope, PanelHeaderProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto const& context = layout::use_services(scope);
    auto& evaluations = layout::use_evaluations(scope);
    bool const light = is_light(scope);
    ActionClasses const classes { light ? "has-text-grey-dark" : "has-text-grey-light",
        light ? "has-text-grey-light" : "has-text-grey-dark" };

    // Looks up all eight titles although a render shows seven links: the size toggle uses either
    // index 5 (shrink) or index 6 (expand). The indexes below are tied to the order of title_keys,
    // so a key added in the middle shifts the ones after it.
    std::array<std::string, title_keys.size()> titles;
    for (std::size_t index = 0; index < title_keys.size(); ++index) {
        auto title = TARN_MUST(localize(title_keys[index]));
        titles[index] = std::move(title);
    }

    auto const& state = workspace.read();
    auto const resource = state.panel_url;
    Notebook const& notebook = state.auxiliary;
    // Copied because the save action's click handler captures it and runs after this render has
    // ended.
    auto const working_dir = notebook.working_dir;
    std::optional<std::string> file_name;
    std::string file_path_text;
    if (notebook.file_path) {
        // The tooltip shows the path even when it holds invalid UTF-8, with the bad parts
        // replaced. The name is stricter: an empty name, as from a path ending in a slash, or one
        // with invalid bytes leaves file_name unset, so neither the status text nor the save
        // dialog's suggestion appears.
        file_path_text = platform::base::text::replace_invalid_utf8(notebook.file_path->string());
        auto name = notebook.file_path->filename().string();
        if (!name.empty() && platform::base::text::is_valid_utf8(name))
            file_name = std::move(name);
    }
    bool const has_cells = !notebook.cell_order().empty();
    bool const view_only = notebook.has(NotebookFlag::ReadOnly);
    bool const running = notebook.has(NotebookFlag::Evaluating);
    bool const modified = notebook.has(NotebookFlag::Modified);
    bool const form_shown = props.show_resource_form.read();
    bool const expanded = props.expanded.read();

    // The form takes precedence over the file name, and with neither the node stays empty.
    Node left;
    if (form_shown) {
        auto input = tarn_ui::form::InputProps::build();
        input.push_attribute("name", std::nullopt, "resource");
        Node field;
        // With a resource already set, the field only displays it. The button beside it resets
        // panel_url, after which this branch no longer applies and an empty, editable field is
        // drawn.
        if (resource) {
            input.push_flag("readonly", true);
            input.value = *resource;
            auto clear = tarn_ui::form::ButtonProps {
                .on_click = tarn_ui::EventHandler(
                    [workspace](Event&) { workspace.update([](Workspace& w) { w.panel_url.reset(); }); }),
                .children = icon_of<icon::font_awesome_solid::Xmark>(),
            };
            field = component(tarn_ui::form::FormAddons,
                tarn_ui::form::FormAddonsProps::build(0,
                    { component(tarn_ui::form::Input, std::move(input)),
                        component(tarn_ui::form::Button, std::move(clear)) }));
        } else {
            field = component(tarn_ui::form::Input, std::move(input));
        }
        // PreventDefault keeps the browser from handling the submission itself, which would
        // navigate the page away.
        left = Element("form")
                   .attribute("class", "panel-form")
                   .on(
                       EventType::Submit,
                       [workspace](Event& event) {
                           auto values = tarn_ui::form::form_values_map(event.form_values());
                           // The key must match the name attribute given to the input above. A
                           // missing or non-string value is ignored without changing the
                           // workspace.
                           auto const* entry = values.find("resource");
                           if (!entry || !entry->is_string())
                               return;
                           auto address = resource_address(entry->as_string());
                           if (!address)
                               return;
                           workspace.update([&](Workspace& w) { w.panel_url = std::move(*address); });
                       },
                       reactive::PreventDefault::Yes)
                   .child(std::move(field))
                   .build();
    } else if (file_name) {
        Node marker;
        // Only one marker is drawn, and running comes first: a modified notebook that is being
        // evaluated shows the spinner, and the dot appears once the evaluation is over.
        if (running)
            marker = Element("span")
                         .attribute("class", "panel-status-spin")
                         .child(icon_of<icon::lucide::Loader>())
                         .build();
        else if (modified)
            marker = icon_of<icon::lucide::CircleDot>();
        left = Element("div")
                   .attribute("class", "panel-status")
                   .attribute("title", file_path_text)
                   .child(Element("span").child(Node::text(*file_name)).build())
                   .child(std::move(marker))
                   .build();
    }

    // The spawned lambda is not a coroutine itself: it returns the task, which keeps its own
    // copies of the dialog and the signal. Scope and context are captured by reference, as both
    // tasks expect.
    auto open_dialog = [&scope, workspace, &context](platform::webview::FileDialogRequest dialog, bool save) {
        scope.spawn([&scope, workspace, &context, dialog = std::move(dialog), save] {
            return save ? save_auxiliary_document(scope, dialog, workspace, context)
                        : read_auxiliary_document(scope, dialog, workspace, context);
        });
    };
    auto const translate = extension::default_locale_translator();

    std::vector<Node> actions;
    // The handler peeks at the signal when clicked instead of using form_shown, which is only the
    // value at render time.
    actions.push_back(enabled_action(form_shown ? "has-text-link" : classes.enabled, titles[0],
        icon_of<icon::font_awesome_solid::Globe>(),
        [form = props.show_resource_form](Event&) { form.set(!form.peek()); }));
    actions.push_back(enabled_action(classes.enabled, titles[1], icon_of<icon::font_awesome_solid::FolderOpen>(),
        [open_dialog, translate](Event&) { open_dialog(extension::message::open_file_dialog(translate), false); }));
    // Saving and clearing need cells and a writable notebook, while running all needs only cells.
    // A read-only notebook with three cells can therefore be run but neither saved nor cleared
    // from here.
    if (has_cells && !view_only) {
        actions.push_back(enabled_action(classes.enabled, titles[2], icon_of<icon::font_awesome_solid::FloppyDisk>(),
            [open_dialog, translate, file_name, working_dir](Event&) {
                auto dialog = extension::message::save_file_dialog(translate);
                // The folder and the name are the ones known at render time, and each is set only
                // if present; otherwise the dialog keeps what save_file_dialog gave it.
                if (working_dir)
                    dialog.start_folder = *working_dir;
                if (file_name)
                    dialog.suggested_name = *file_name;
                open_dialog(std::move(dialog), true);
            }));
    } else {
        actions.push_back(
            disabled_action(classes.disabled, titles[2], icon_of<icon::font_awesome_solid::FloppyDisk>()));
    }
    if (has_cells) {
        actions.push_back(enabled_action(classes.enabled, titles[3], icon_of<icon::font_awesome_solid::Repeat>(),
            [&scope, workspace, &evaluations](
                Event&) { layout::start_auxiliary_run_all(scope, workspace, evaluations); }));
    } else {
        actions.push_back(disabled_action(classes.disabled, titles[3], icon_of<icon::font_awesome_solid::Repeat>()));
    }
    if (has_cells && !view_only) {
        actions.push_back(enabled_action(classes.enabled, titles[4], icon_of<icon::font_awesome_solid::TrashArrowUp>(),
            [workspace](Event&) { workspace.update([](Workspace& w) { w.auxiliary.reset(); }); }));
    } else {
        actions.push_back(
            disabled_action(classes.disabled, titles[4], icon_of<icon::font_awesome_solid::TrashArrowUp>()));
    }
    // Shared by both branches below, which differ only in title, icon and colour. Since it flips
    // the current value, the same handler expands and shrinks.
    auto toggle_size = [expanded_signal = props.expanded](Event&) { expanded_signal.set(!expanded_signal.peek()); };
    if (expanded) {
        actions.push_back(enabled_action(
            "has-text-link", titles[5], icon_of<icon::font_awesome_solid::DownLeftAndUpRightToCenter>(), toggle_size));
    } else {
        actions.push_back(enabled_action(classes.enabled, titles[6],
            icon_of<icon::font_awesome_solid::UpRightAndDownLeftFromCenter>(), toggle_size));
    }
    actions.push_back(enabled_action("has-text-link", titles[7], icon_of<icon::font_awesome_solid::WindowRestore>(),
        [workspace](Event&) { workspace.update([](Workspace& w) { w.panel_open = !w.panel_open; }); }));

    return Element("div")
        .attribute("class", "panel-header")
        .child(std::move(left))
        .child(Element("div").attribute("class", "panel-action").children(std::move(actions)).build())
        .build();
}

} // namespace vela_engine::view::panel
