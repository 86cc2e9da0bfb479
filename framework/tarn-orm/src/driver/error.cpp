/*
 * Builds the driver's errors through named factories and passes them on as the general error type,
 * each carrying a kind, a code, a message and an optional cause.
 */
#include <tarn_orm/driver/error.hpp>

#include <sqlite3.h>

namespace tarn_orm::driver {

DriverError::DriverError(ErrorKind kind, int code, std::string message, std::optional<std::string> cause)
    : m_kind(kind)
    , m_code(code)
    , m_message(std::move(message))
    , m_cause(std::move(cause))
{
}

DriverError DriverError::pool_timed_out()
{
    return { ErrorKind::PoolTimedOut, 0, "pool timed out while waiting for an open connection", std::nullopt };
}

DriverError DriverError::pool_closed()
{
    return { ErrorKind::PoolClosed, 0, "attempted to acquire a connection on a closed pool", std::nullopt };
}

// The full code is stored, while only its low byte picks the text: 517 & 0xff is 5, which gives
// "database is locked".
DriverError DriverError::database(int code, std::string message)
{
    // The primary code's own text ("SQL logic error", "database is locked") is the cause that the message details.
    return { ErrorKind::Database, code, std::move(message), std::string(sqlite3_errstr(code & 0xff)) };
}

std::string error_text(DriverError const& error)
{
    return error.message();
}

std::optional<std::string> error_cause(DriverError const& error)
{
    return error.cause();
}

tarn_core::error::Error from_database_error(DriverError error)
{
    return tarn_core::error::Error::from_error(std::move(error));
}

} // namespace tarn_orm::driver
