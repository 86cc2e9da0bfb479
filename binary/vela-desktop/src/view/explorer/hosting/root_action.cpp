/*
 * Builds the menu of the storage root and the entry in which a new folder is named. Both work on
 * the new_folder signal of their props: empty means closed, a string means open with that text.
 * The menu opens the entry; typing writes each change back to the signal, and committing a name
 * joins it to the parent folder and spawns the request. When that request ends, the signal is
 * emptied and the entry closes.
 */
#include "vela_engine/view/explorer/hosting/root_action.hpp"

#include "view/explorer/hosting/actions.hpp"

#include <vela_engine/view/explorer/hosting/request.hpp>
#include <vela_engine/view/explorer/local/menu_entry.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/shapes.hpp>

#include <utility>

namespace vela_engine::view::explorer::hosting {

using extension::file::FolderTreeId;
namespace shapes = tarn_ui::icon;

namespace {

    bool starts_with_separator(std::string_view text)
    {
        return !text.empty() && (text.front() == '/' || text.front() == '\\');
    }

    // Matches "C:\new" and also "c:new", since only the letter and the colon are tested.
    bool starts_with_drive(std::string_view text)
    {
        return text.size() >= 2 && text[1] == ':'
            && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    }

    // The new-folder entry closes when its request ends, whatever the outcome; closing it cancels any other request
    // of the entry still under way.
    reactive::Task<void> create_hosting_dir(detail::RequestRunner runner, Signal<FolderTreeId> folder_tree_id,
        Signal<std::optional<std::string>> new_folder, vela_notebook::value::Dict request)
    {
        // Awaited before the signal is emptied, so the typed name stays in view while the request
        // runs. The result is ignored because the entry closes either way.
        co_await detail::send_request(
            std::move(runner), std::move(request), folder_tree_id, "fail to create the directory");
        new_folder.set(std::nullopt);
    }

} // namespace

std::string join_folder_name(std::string_view parent, std::string_view name)
{
    // A name that begins with a separator or a drive replaces the parent: "docs" and "/new" give
    // "/new".
    if (starts_with_separator(name) || starts_with_drive(name))
        return std::string(name);
    std::string joined(parent);
    // A backslash is added only where no separator ends the parent: "docs" and "new" give
    // "docs\new", "docs/" and "new" give "docs/new". An empty parent gives just the name.
    if (!joined.empty() && joined.back() != '/' && joined.back() != '\\')
        joined.push_back('\\');
    joined.append(name);
    return joined;
}

Node HostingRootAction(Scope& scope, NewFolderProps const& props)
{
    auto const folder_tree_id = layout::use_signal<FolderTreeId>(scope);
    auto refresh_label = TARN_MUST(localize("hosting-root.refresh"));
    auto create_label = TARN_MUST(localize("hosting-root.create"));

    // The label shows only the last part of the path; the tooltip holds the normalized whole.
    auto trigger = Node::fragment({
        detail::icon<shapes::lucide::FolderOpenDot>(16),
        Element("span")
            .attribute("class", "is-uppercase")
            .attribute("title", normalize_path(props.path))
            .child(Node::text(final_name(props.path).value_or(std::string())))
            .build(),
    });
    // The signal handle is copied for the click handler, which runs after the props reference is
    // gone.
    auto const new_folder = props.new_folder;
    auto items = std::vector<Node> {
        local::menu_entry(detail::icon<shapes::lucide::FolderSync>(14), std::move(refresh_label),
            [folder_tree_id](Event&) { detail::renew_folder_tree(folder_tree_id); }),
        local::menu_entry(detail::icon<shapes::lucide::FolderPlus>(14), std::move(create_label),
            [new_folder](Event&) { new_folder.set(std::string()); }),
    };
    return local::root_menu(std::move(items), std::move(trigger));
}

Node NewHostingFolder(Scope& scope, NewFolderProps const& props)
{
    auto const folder_tree_id = layout::use_signal<FolderTreeId>(scope);
    auto const app_init = layout::use_signal<extension::init::AppInit>(scope);
    auto const new_folder = props.new_folder;
    // Reading it here makes the component follow its own input: on_input writes the signal, and
    // the icon switches with the first character typed or the last one deleted.
    auto const text = new_folder.read();
    bool const named = text && !text->empty();

    auto state = Element("span").style("cursor", "pointer");
    if (named) {
        // No handler: the click takes the focus from the input, whose change commits the name.
        state.child(detail::icon<shapes::lucide::SquareCheck>(16));
    } else {
        // With no name there is nothing to commit, so this icon closes the entry.
        state.child(detail::icon<shapes::lucide::SquareX>(16)).on(EventType::Click, [new_folder](Event&) {
            new_folder.set(std::nullopt);
        });
    }

    // The parent's own bytes: a parent that is not valid UTF-8 makes the request's path null.
    auto const parent = props.path.string();
    auto on_change = [&scope, new_folder, folder_tree_id, app_init, parent](std::string name) {
        // Committing an empty name closes the entry without a request.
        if (name.empty()) {
            new_folder.set(std::nullopt);
            return;
        }
        // The settings are taken at the commit and not at rendering, and peek keeps the component
        // from following them.
        auto request = hosting_path_request(
            app_init.peek(), "create_dir", "path", std::filesystem::path(join_folder_name(parent, name)));
        // The task belongs to the component's scope, so it is cancelled when the entry goes away.
        scope.spawn(
            [runner = detail::RequestRunner::of(scope), folder_tree_id, new_folder, request = std::move(request)] {
                return create_hosting_dir(runner, folder_tree_id, new_folder, request);
            });
    };
    // The signal's text is handed back as the value, so a new rendering after each keystroke keeps
    // what was typed. on_input only records the text; on_change is what sends.
    auto input = tarn_ui::form::InputProps { .value = text.value_or(std::string()),
        .auto_focus = true,
        .on_change = tarn_ui::TextHandler(std::move(on_change)),
        .on_input = tarn_ui::TextHandler([new_folder](std::string typed) { new_folder.set(std::move(typed)); }) };
    input.push_attribute("name", std::nullopt, "dir_name");
    return Element("div")
        .attribute("class", "file-tree")
        .child(Element("div")
                   .attribute("class", "folder-node new-folder-node")
                   .child(state.build())
                   .child(detail::icon<shapes::bootstrap::ChevronRight>(14))
                   .child(component(&tarn_ui::form::Input, std::move(input)))
                   .build())
        .build();
}

} // namespace vela_engine::view::explorer::hosting
