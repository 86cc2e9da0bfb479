#pragma once

#include <tarn_orm/manager/connection_pools.hpp>
#include <tarn_orm/schema/model.hpp>

namespace vela_engine::model {

/// The table descriptors of the seven stored models over one pool list. Each descriptor keeps its model's table name
/// and its reader and writer accessors (`tarn_orm::schema::Model::acquire_reader` and `acquire_writer`): the first
/// successful call of an accessor creates the table, adds its missing columns and creates its indexes, and later
/// calls hand out the pool "main" at once.
class Tables {
public:
    /// The descriptors of every model over `pools`; opens nothing.
    explicit Tables(tarn_orm::manager::SharedConnectionPools const& pools);
    Tables(Tables const&) = delete;
    Tables& operator=(Tables const&) = delete;

    /// The descriptors over the process-wide pool list, built at the first call.
    static Tables const& shared();

    [[nodiscard]] tarn_orm::schema::Model const& activity() const { return m_activity; }
    [[nodiscard]] tarn_orm::schema::Model const& project() const { return m_project; }
    [[nodiscard]] tarn_orm::schema::Model const& rating() const { return m_rating; }
    [[nodiscard]] tarn_orm::schema::Model const& record() const { return m_record; }
    [[nodiscard]] tarn_orm::schema::Model const& session() const { return m_session; }
    [[nodiscard]] tarn_orm::schema::Model const& task() const { return m_task; }
    [[nodiscard]] tarn_orm::schema::Model const& user() const { return m_user; }

private:
    tarn_orm::schema::Model m_activity;
    tarn_orm::schema::Model m_project;
    tarn_orm::schema::Model m_rating;
    tarn_orm::schema::Model m_record;
    tarn_orm::schema::Model m_session;
    tarn_orm::schema::Model m_task;
    tarn_orm::schema::Model m_user;
};

} // namespace vela_engine::model
