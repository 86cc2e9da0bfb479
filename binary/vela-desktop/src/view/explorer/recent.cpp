/*
 * Renders the recent folders as a list of clickable rows and makes a clicked folder the working
 * folder of the active notebook. Each row shows an icon, the path and, for a project's folder, a
 * second line with the project's name. A click spawns a task that goes through
 * `change_working_dir`, and the list is hidden through `activity_visible` only once that has
 * succeeded. The props' equality rests on ids and versions, so it has to cover what the rows show.
 */
#include "vela_engine/view/explorer/recent.hpp"

#include <vela_engine/service/path_text.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/explorer/services.hpp>
#include <vela_engine/view/explorer/working_dir.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <algorithm>
#include <utility>

namespace vela_engine::view::explorer::recent {

using service::activity::RecentFolder;
using tarn_ui::icon::SvgIcon;
using vela_notebook::workspace::Workspace;
namespace lucide = tarn_ui::icon::lucide;

namespace {

    // Ids, versions and paths stand for the whole item: a project name or creation time that
    // differs under the same version does not make two items differ.
    bool same_item(RecentFolder const& left, RecentFolder const& right)
    {
        // Both sides must have a project or both must lack one. Checking that first is what allows
        // `right.project` to be dereferenced once `left.project` is known to be set.
        auto const same_project = left.project.has_value() == right.project.has_value()
            && (!left.project
                || (left.project->id == right.project->id && left.project->version == right.project->version));
        return service::same_path(left.path, right.path) && left.activity.id == right.activity.id
            && left.activity.version == right.activity.version && same_project;
    }

    Node icon_line(Node icon, Node text)
    {
        return component(&tarn_ui::icon::IconText,
            tarn_ui::icon::IconTextProps::build(Node::fragment({ std::move(icon), std::move(text) })));
    }

    // A project's icon wins over the mark of the current working folder, so a project folder looks
    // the same whether or not it is the current one.
    Node folder_icon(RecentFolder const& folder, Signal<Workspace> const& workspace)
    {
        auto const icon = tarn_ui::icon::SvgIconProps { .width = 14 };
        if (folder.project)
            return component(&SvgIcon<lucide::FolderKanban>, icon);
        // `read` subscribes the rendering view to the workspace, so the check mark follows a later
        // change of the working folder or of the active notebook.
        auto const& working_dir = workspace.read().active_notebook().working_dir;
        if (working_dir && service::same_path(*working_dir, folder.path))
            return component(&SvgIcon<lucide::FolderCheck>, icon);
        return component(&SvgIcon<lucide::FolderClosed>, icon);
    }

} // namespace

bool ViewRecentFoldersProps::operator==(ViewRecentFoldersProps const& other) const
{
    // The order counts: the same folders in another sequence, or a list of another length, make
    // the props unequal.
    return activity_visible == other.activity_visible
        && std::ranges::equal(recent_folders, other.recent_folders, &same_item);
}

Node ViewRecentFolders(Scope& scope, ViewRecentFoldersProps const& props)
{
    auto const workspace = scope.use_context<Signal<Workspace>>();
    auto header = TARN_MUST(view::localize("file-explorer.recent"));

    auto list = Element("div");
    list.attribute("class", "recent-folders")
        .child(icon_line(component(&SvgIcon<lucide::Folders>, tarn_ui::icon::SvgIconProps { .width = 16 }),
            Element("span").child(Node::text(std::move(header))).build()));

    for (auto const& folder : props.recent_folders) {
        auto row = Element("div");
        // The handler runs long after this loop, so it takes its own copy of the path instead of
        // referring to `folder`, which belongs to the props.
        row.attribute("class", "recent-folder-item")
            .on(EventType::Click,
                [&scope, path = folder.path, workspace, activity_visible = props.activity_visible](auto&) {
                    // The services are looked up while the click is handled, before the task
                    // starts, and the task keeps copies of the path and both signals because it
                    // may outlast the handler.
                    scope.spawn([&scope, services = use_explorer_services(scope), path, workspace,
                                    activity_visible]() -> reactive::Task<void> {
                        auto changed = change_working_dir(scope, services, path, workspace, recent_target);
                        // False means that the activity could not be recorded and the working
                        // folder is unchanged; the list then stays open for another try.
                        if (co_await std::move(changed))
                            activity_visible.set(false);
                    });
                })
            .child(icon_line(folder_icon(folder, workspace),
                Element("span")
                    .attribute("title", folder.activity.created_at.fmt())
                    .child(Node::text(normalize_path(folder.path)))
                    .build()));
        // The project line has to be added before `row.build()` below, which turns the row into
        // the finished node.
        if (folder.project) {
            row.child(Element("div")
                          .child(icon_line(
                              component(&SvgIcon<lucide::CornerDownRight>, tarn_ui::icon::SvgIconProps { .width = 14 }),
                              Element("span").child(Node::text(folder.project->name)).build()))
                          .build());
        }
        list.child(row.build());
    }
    return list.build();
}

} // namespace vela_engine::view::explorer::recent
