/*
 * Gives services their tables and clock; the shared context is built on first use and holds a
 * clock function, not a fixed time.
 */
#include <vela_engine/service/context.hpp>

#include <vela_engine/model/tables.hpp>

namespace vela_engine::service {

std::string Context::now_text() const
{
    return tarn_core::datetime::format_datetime_micros(now());
}

Context const& Context::shared()
{
    static Context const context { &model::Tables::shared(), [] { return tarn_core::datetime::DateTime::now(); } };
    return context;
}

} // namespace vela_engine::service
