#pragma once

#include <tarn_core/error.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tarn_orm::driver {

/// What went wrong in the SQLite layer; the pool time-out is told apart from every other failure.
enum class ErrorKind : std::uint8_t {
    /// No connection became free within the pool's acquire time-out.
    PoolTimedOut,
    /// The pool was closed before or while waiting.
    PoolClosed,
    /// SQLite reported a failure (opening, preparing, stepping).
    Database,
};

/// An error of the SQLite layer: its kind, SQLite's extended result code (0 for the pool kinds) and its text.
class DriverError {
public:
    /// "pool timed out while waiting for an open connection".
    static DriverError pool_timed_out();
    /// "attempted to acquire a connection on a closed pool".
    static DriverError pool_closed();
    /// A failure reported by SQLite: `message` is SQLite's own text, `code` its extended result code.
    static DriverError database(int code, std::string message);

    [[nodiscard]] ErrorKind kind() const { return m_kind; }
    [[nodiscard]] int code() const { return m_code; }
    /// The display text: SQLite's message for a database error, the fixed pool texts otherwise.
    [[nodiscard]] std::string const& message() const { return m_message; }
    /// For a database error, SQLite's text of the primary result code ("SQL logic error"); none for the pool kinds.
    [[nodiscard]] std::optional<std::string> const& cause() const { return m_cause; }
    [[nodiscard]] bool is_pool_timeout() const { return m_kind == ErrorKind::PoolTimedOut; }

private:
    DriverError(ErrorKind kind, int code, std::string message, std::optional<std::string> cause);

    ErrorKind m_kind;
    int m_code;
    std::string m_message;
    std::optional<std::string> m_cause;
};

/// Text form of a driver error, for `tarn_core::error::Error::from_error`.
std::string error_text(DriverError const& error);
/// Cause of a driver error, for `tarn_core::error::Error::from_error`.
std::optional<std::string> error_cause(DriverError const& error);

/// The framework error of a driver error: message = its text, source = its cause (when it has one), context = the
/// driver error itself. Never fails.
tarn_core::error::Error from_database_error(DriverError error);

} // namespace tarn_orm::driver
