/*
 * Builds the table objects of seven models over the same connection pools and offers one instance
 * of the set for the whole process.
 */
#include "vela_engine/model/tables.hpp"

#include <vela_engine/model/activity.hpp>
#include <vela_engine/model/project.hpp>
#include <vela_engine/model/rating.hpp>
#include <vela_engine/model/record.hpp>
#include <vela_engine/model/session.hpp>
#include <vela_engine/model/task.hpp>
#include <vela_engine/model/user.hpp>

namespace vela_engine::model {

// Three definitions also take the pools' table namespace; the task's hands it to its columns, two
// of which reference other tables.
Tables::Tables(tarn_orm::manager::SharedConnectionPools const& pools)
    : m_activity(activity::Activity::definition(), pools)
    , m_project(project::Project::definition(pools.table_namespace()), pools)
    , m_rating(rating::Rating::definition(pools.table_namespace()), pools)
    , m_record(record::Record::definition(), pools)
    , m_session(session::Session::definition(), pools)
    , m_task(task::Task::definition(pools.table_namespace()), pools)
    , m_user(user::User::definition(), pools)
{
}

Tables const& Tables::shared()
{
    // Created at the first call, so the shared pools are not requested before then.
    static Tables const tables(tarn_orm::manager::shared_connection_pools());
    return tables;
}

} // namespace vela_engine::model
