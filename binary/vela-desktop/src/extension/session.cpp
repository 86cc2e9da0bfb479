#include <vela_engine/extension/session.hpp>
#include <vela_engine/model/activity.hpp>
#include <vela_engine/model/tables.hpp>

#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/select.hpp>

#include <tarn_core/http/url.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <utility>

namespace vela_engine::extension::session {

namespace {

    using model::activity::Activity;
    using tarn_orm::query::QueryBuilder;

    std::optional<std::filesystem::path> last_working_dir(service::Context const& context)
    {
        QueryBuilder builder(Activity::model_name);
        builder.field("working_dir");
        builder.and_filter("activity_type", "$eq", "SetWorkingDir");
        builder.and_filter("status", "$eq", "Active");
        builder.order_desc("updated_at");
        auto row = tarn_orm::schema::find_map(context.models().activity(), tarn_orm::query::build_query(builder));
        // A failed query is logged by the ORM; the restore goes on without a folder.
        if (row.is_error() || !row.value())
            return std::nullopt;
        auto const* found = row.value()->find("working_dir");
        if (!found || !found->is_string())
            return std::nullopt;
        return std::filesystem::path(found->as_string());
    }

    // The open files (`notebook_url` "empty") or documents ("nonempty") of the main panel, oldest first.
    std::vector<Activity> open_file_activities(std::string_view notebook_url, service::Context const& context)
    {
        QueryBuilder builder(Activity::model_name);
        builder.and_filter("activity_type", "$eq", "SetFileStatus");
        tarn_core::json::Array statuses;
        statuses.emplace_back("Active");
        statuses.emplace_back("Inactive");
        builder.and_filter("status", "$in", std::move(statuses));
        builder.and_equal("notebook_url", std::string(notebook_url));
        builder.and_filter("auxiliary", "$eq", false);
        builder.order_asc("updated_at");
        auto rows = tarn_orm::schema::find_as<Activity>(
            context.models().activity(), tarn_orm::query::build_query(std::move(builder)), &Activity::decode_row);
        if (rows.is_error())
            return {};
        return rows.release_value();
    }

    std::vector<std::string> parsable_urls(std::vector<Activity> const& activities)
    {
        std::vector<std::string> urls;
        for (auto const& activity : activities) {
            if (!tarn_core::http::parse_url(activity.notebook_url).is_error())
                urls.push_back(activity.notebook_url);
        }
        return urls;
    }

} // namespace

bool LastSessionSlot::set(LastSession session)
{
    std::scoped_lock lock(m_writer);
    if (m_set.load(std::memory_order_relaxed))
        return false;
    m_value = std::move(session);
    m_set.store(true, std::memory_order_release);
    return true;
}

LastSession const* LastSessionSlot::get() const
{
    if (!m_set.load(std::memory_order_acquire))
        return nullptr;
    return &*m_value;
}

LastSessionSlot& LastSessionSlot::shared()
{
    static LastSessionSlot slot;
    return slot;
}

LastSession read_last_session(service::Context const& context)
{
    LastSession session;
    session.working_dir = last_working_dir(context);
    session.files = model::activity::collect_file_paths(open_file_activities("empty", context));
    session.documents = parsable_urls(open_file_activities("nonempty", context));
    return session;
}

tarn_core::Result<void> restore_last_session(service::Context const& context, LastSessionSlot& slot)
{
    if (!slot.set(read_last_session(context)))
        TARN_ERROR(session_target, { "message", "fail to initialize the last session data" });
    return {};
}

} // namespace vela_engine::extension::session
