#include <vela_engine/model/columns.hpp>

namespace vela_engine::model {

ColumnBuilder::ColumnBuilder(std::string_view name, std::string_view type_name)
{
    m_column.name = name;
    m_column.type_name = type_name;
}

ColumnBuilder& ColumnBuilder::not_null()
{
    m_column.not_null = true;
    return *this;
}

ColumnBuilder& ColumnBuilder::default_value(std::string_view value)
{
    m_column.default_value = std::string(value);
    m_column.extra.insert_or_assign("default", value);
    return *this;
}

ColumnBuilder& ColumnBuilder::index(std::string_view index_type)
{
    m_column.index_type = std::string(index_type);
    return *this;
}

ColumnBuilder& ColumnBuilder::reference(std::string_view table)
{
    m_column.reference = tarn_orm::schema::Reference { std::string(table), "id" };
    return *this;
}

ColumnBuilder& ColumnBuilder::flag(std::string_view key)
{
    m_column.extra.insert_or_assign(key, true);
    return *this;
}

ColumnBuilder& ColumnBuilder::attribute(std::string_view key, tarn_core::json::Value value)
{
    m_column.extra.insert_or_assign(key, std::move(value));
    return *this;
}

tarn_orm::schema::Column primary_key_column()
{
    return ColumnBuilder("id", "Uuid").not_null().flag("primary_key").flag("constructor");
}

tarn_orm::schema::Column extra_column()
{
    return ColumnBuilder("extra", "Map");
}

tarn_orm::schema::Column created_at_column()
{
    return ColumnBuilder("created_at", "DateTime")
        .default_value("now")
        .index("btree")
        .flag("read_only")
        .flag("reserved");
}

tarn_orm::schema::Column updated_at_column()
{
    return ColumnBuilder("updated_at", "DateTime").default_value("now").index("btree").flag("reserved");
}

tarn_orm::schema::Column version_column()
{
    return ColumnBuilder("version", "u64").default_value("0");
}

} // namespace vela_engine::model
