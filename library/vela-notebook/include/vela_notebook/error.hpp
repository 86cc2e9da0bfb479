#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <tarn_core/result.hpp>
#include <utility>

namespace tarn_core::error {
class Error;
}

namespace vela_notebook::error {

/// The notebook library's error: a message text and nothing else. Its text form is the message.
class Error {
public:
    explicit Error(std::string message)
        : m_message(std::move(message))
    {
    }

    [[nodiscard]] std::string_view message() const { return m_message; }
    [[nodiscard]] std::string const& to_string() const { return m_message; }

    friend bool operator==(Error const&, Error const&) = default;

private:
    std::string m_message;
};

/// The notebook error holding `text` as its message (the text is moved in).
[[nodiscard]] Error notebook_error(std::string text);

/// The notebook error of a framework error: its message alone.
[[nodiscard]] Error from_core_error(tarn_core::error::Error const& error);

/// The display text of an operating-system input/output error: the system's message for it, such as
/// "No such file or directory".
[[nodiscard]] std::string io_error_to_string(std::error_code error);

/// The display text of the input/output error numbered `errno_value` (an `errno` value).
[[nodiscard]] std::string io_error_to_string(int errno_value);

} // namespace vela_notebook::error

namespace vela_notebook {

/// The result of a fallible notebook operation.
template<typename T> using Result = tarn_core::Result<T, error::Error>;

} // namespace vela_notebook
