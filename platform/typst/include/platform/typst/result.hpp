#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::typst {

/// What kind of failure an `Error` is.
enum class ErrorKind : std::uint8_t {
    /// The document did not compile, or the helper refused the request.
    Failed,
    /// The helper process ended while it worked on the request (killed, or crashed on the document); the next
    /// request starts a new one.
    HelperStopped,
};

/// A failure of the Typst layer: for a failed compile the engine's last error diagnostic as `message` and every error
/// diagnostic in `diagnostics`; otherwise what could not be done, with no diagnostics.
struct Error {
    Error() = default;
    explicit Error(std::string message_text, std::vector<std::string> diagnostic_messages = {})
        : message(std::move(message_text))
        , diagnostics(std::move(diagnostic_messages))
    {
    }
    Error(ErrorKind error_kind, std::string message_text)
        : message(std::move(message_text))
        , kind(error_kind)
    {
    }

    std::string message;
    std::vector<std::string> diagnostics;
    ErrorKind kind { ErrorKind::Failed };
};

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool is_error() const { return m_state.index() == 1; }
    T& value()
    {
        assert(!is_error() && "value() of a failed result");
        return std::get<0>(m_state);
    }
    T const& value() const
    {
        assert(!is_error() && "value() of a failed result");
        return std::get<0>(m_state);
    }
    Error const& error() const
    {
        assert(is_error() && "error() of a successful result");
        return std::get<1>(m_state);
    }
    T release_value() { return std::move(value()); }
    Error release_error()
    {
        assert(is_error() && "release_error() of a successful result");
        return std::move(std::get<1>(m_state));
    }

private:
    std::variant<T, Error> m_state;
};

} // namespace platform::typst
