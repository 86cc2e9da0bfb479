/*
 * Keeps a log of opened working folders and notebook files as activity rows and reads the recent
 * folders back from it. Opening something first retires the rows that are "Active" for its kind,
 * and for files its panel, then revives the matching row or inserts a new one, both inside one
 * transaction. Closing a file goes straight to the same update-or-insert step with the status
 * "Closed". Reading takes the latest folder rows, drops missing and repeated folders and, on
 * request, attaches projects through the caller's lookup.
 */
#include "vela_engine/service/activity.hpp"

#include "statements.hpp"

#include <vela_engine/model/tables.hpp>
#include <vela_engine/service/path_text.hpp>

#include <tarn_orm/mutation/mutation.hpp>
#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/schema/update.hpp>

#include <cassert>
#include <system_error>

namespace vela_engine::service::activity {

namespace {

    using model::activity::Activity;
    using tarn_orm::query::QueryBuilder;

    constexpr std::size_t most_recent_folders = 20;
    // Read more rows than folders are returned, since rows for vanished or repeated folders are
    // dropped afterwards: with 100 rows of which 30 name distinct existing folders, the list still
    // fills up to 20.
    constexpr std::uint64_t recent_rows_read = 100;

    tarn_core::json::Array texts(std::initializer_list<std::string_view> items)
    {
        tarn_core::json::Array array;
        for (auto const item : items)
            array.emplace_back(item);
        return array;
    }

    // Each status change also renews updated_at, which the lookups and the recent list sort by,
    // and raises version by one.
    tarn_orm::mutation::Mutation status_change(std::string_view status, Context const& context)
    {
        tarn_orm::mutation::MutationBuilder changes;
        changes.set("status", status).set("updated_at", context.now_text()).inc("version", 1);
        return tarn_orm::mutation::build_mutation(std::move(changes));
    }

    // Marks "Inactive" the rows of the kind (and panel) that are "Active".
    tarn_core::Result<void> retire_active(
        std::string_view activity_type, std::optional<Panel> panel, Context const& context)
    {
        QueryBuilder builder(Activity::model_name);
        builder.and_filter("activity_type", "$eq", activity_type);
        builder.and_filter("status", "$eq", "Active");
        // Without a panel the filter is left out and rows of the kind are retired whatever their
        // auxiliary value.
        if (panel)
            builder.and_filter("auxiliary", "$eq", *panel == Panel::Auxiliary);
        TARN_TRY(tarn_orm::schema::update_many(
            context.models().activity(), tarn_orm::query::build_query(builder), status_change("Inactive", context)));
        return {};
    }

    // Changes the most recently updated row of the lookup to `status`, or inserts `fresh` when none matches.
    tarn_core::Result<void> upsert(
        tarn_orm::query::Query const& lookup, std::string_view status, Activity fresh, Context const& context)
    {
        auto const& table = context.models().activity();
        if (TARN_TRY(tarn_orm::schema::exists(table, lookup))) {
            TARN_TRY(tarn_orm::schema::update_one(table, lookup, status_change(status, context)));
            return {};
        }
        // Replaces the "Active" that new_activity put in, so a first record made on closing is
        // stored as "Closed".
        fresh.status = std::string(status);
        TARN_TRY(tarn_orm::schema::insert(table, fresh.serialize()));
        return {};
    }

    Activity new_activity(std::string_view activity_type, Context const& context)
    {
        Activity activity;
        activity.id = tarn_core::uuid::Uuid::now_v7();
        activity.status = "Active";
        activity.activity_type = std::string(activity_type);
        activity.created_at = context.now();
        activity.updated_at = context.now();
        return activity;
    }

    tarn_orm::query::Query file_lookup(std::string const& file_text, std::optional<std::string> const& url, Panel panel)
    {
        QueryBuilder builder(Activity::model_name);
        builder.and_filter("activity_type", "$eq", "SetFileStatus");
        // "Closed" is included so that reopening a file revives its old row instead of adding a
        // second one.
        builder.and_filter("status", "$in", texts({ "Active", "Inactive", "Closed" }));
        builder.and_filter("file_path", "$eq", file_text);
        builder.and_filter("auxiliary", "$eq", panel == Panel::Auxiliary);
        // Without a url the lookup does not look at notebook_url at all, while a new row stores an
        // empty string for it.
        if (url)
            builder.and_filter("notebook_url", "$eq", *url);
        builder.order_desc("updated_at");
        return tarn_orm::query::build_query(std::move(builder));
    }

    Activity new_file_activity(
        std::string file_text, std::optional<std::string> const& url, Panel panel, Context const& context)
    {
        auto activity = new_activity("SetFileStatus", context);
        activity.file_path = std::move(file_text);
        activity.notebook_url = url.value_or(std::string());
        activity.auxiliary = panel == Panel::Auxiliary;
        return activity;
    }

    // The comparison is case-sensitive: "a.ipynb" counts as a notebook, "a.IPYNB" does not.
    bool is_notebook_file(std::filesystem::path const& file)
    {
        auto const extension = file.extension().native();
        return extension == ".vela" || extension == ".velad" || extension == ".ipynb";
    }

    // Uses the error_code form so that an unreadable path counts as absent instead of throwing.
    bool exists_on_disk(std::filesystem::path const& path)
    {
        std::error_code error;
        auto const status = std::filesystem::status(path, error);
        return !error && std::filesystem::exists(status);
    }

    bool holds_path(std::vector<RecentFolder> const& folders, std::filesystem::path const& path)
    {
        for (auto const& folder : folders) {
            if (same_path(folder.path, path))
                return true;
        }
        return false;
    }

} // namespace

tarn_core::Result<void> record_working_dir_activity(std::filesystem::path const& folder, Context const& context)
{
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        // Must run before the upsert; afterwards it would retire the row that was just made
        // active.
        TARN_TRY(retire_active("SetWorkingDir", std::nullopt, context));
        auto folder_text = path_text(folder);
        QueryBuilder builder(Activity::model_name);
        builder.and_filter("activity_type", "$eq", "SetWorkingDir");
        // "Inactive" has to match as well, because the step above has just retired the row if this
        // folder was already the active one.
        builder.and_filter("status", "$in", texts({ "Active", "Inactive" }));
        builder.and_filter("working_dir", "$eq", folder_text);
        builder.order_desc("updated_at");
        auto fresh = new_activity("SetWorkingDir", context);
        // folder_text is moved only now, after the lookup has read it.
        fresh.working_dir = std::move(folder_text);
        return upsert(tarn_orm::query::build_query(std::move(builder)), "Active", std::move(fresh), context);
    });
}

tarn_core::Result<void> record_file_status_activity(
    std::filesystem::path const& file, std::optional<std::string> const& url, Panel panel, Context const& context)
{
    // Files with other extensions report success and write nothing.
    if (!is_notebook_file(file))
        return {};
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        // Limited to the given panel, so opening a file in one panel leaves the other panel's
        // active file as it is.
        TARN_TRY(retire_active("SetFileStatus", panel, context));
        auto file_text = path_text(file);
        auto const lookup = file_lookup(file_text, url, panel);
        return upsert(lookup, "Active", new_file_activity(std::move(file_text), url, panel, context), context);
    });
}

// Touches just the row that matches file, url and panel; no other row is retired. With no match it
// inserts one that is closed from the start.
tarn_core::Result<void> record_file_closed_activity(
    std::filesystem::path const& file, std::optional<std::string> const& url, Panel panel, Context const& context)
{
    auto file_text = path_text(file);
    auto const lookup = file_lookup(file_text, url, panel);
    return upsert(lookup, "Closed", new_file_activity(std::move(file_text), url, panel, context), context);
}

tarn_core::Result<std::vector<RecentFolder>> list_recent_activities_query(
    WithProjects with_projects, ProjectLookup const& find_projects, Context const& context)
{
    QueryBuilder builder(Activity::model_name);
    builder.and_filter("activity_type", "$eq", "SetWorkingDir");
    builder.and_filter("status", "$in", texts({ "Active", "Inactive" }));
    // Newest first matters twice: the limit keeps the latest rows, and the first row seen for a
    // folder, its most recent, is the one that stays.
    builder.order_desc("updated_at");
    builder.limit(recent_rows_read);
    auto activities = TARN_TRY(tarn_orm::schema::find_as<Activity>(
        context.models().activity(), tarn_orm::query::build_query(std::move(builder)), &Activity::decode_row));

    std::vector<RecentFolder> folders;
    folders.reserve(most_recent_folders);
    for (auto& activity : activities) {
        if (folders.size() == most_recent_folders)
            break;
        std::filesystem::path path(activity.working_dir);
        // Repeats are found with same_path and not by text, so "/a/b" and "/a/b/" yield one entry.
        if (!exists_on_disk(path) || holds_path(folders, path))
            continue;
        folders.push_back({ std::move(path), std::move(activity), std::nullopt });
    }

    // The lookup is not called on this path, so find_projects may be empty when no projects are
    // asked for.
    if (with_projects == WithProjects::No)
        return folders;
    assert(find_projects && "the recent folders with projects need the project lookup");
    std::vector<std::string> working_dirs;
    working_dirs.reserve(folders.size());
    for (auto const& folder : folders)
        working_dirs.push_back(path_text(folder.path));
    // A failed lookup fails the whole call; the folders gathered so far are not returned without
    // their projects.
    auto projects = TARN_TRY(find_projects(working_dirs));
    for (auto& project : projects) {
        // Takes its own copy of the directory because project is moved from inside the loop below.
        std::filesystem::path const working_dir(project.working_dir);
        for (auto& folder : folders) {
            if (same_path(folder.path, working_dir)) {
                // The break is needed, since project is empty after the move; the folders are
                // distinct, so there is no second match to miss. If several projects share a
                // folder, the last one returned stays.
                folder.project = std::move(project);
                break;
            }
        }
    }
    return folders;
}

} // namespace vela_engine::service::activity
