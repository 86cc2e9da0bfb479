/*
 * Renders standard error codes and exceptions as text with an optional cause, and gives Error its
 * text form and equality.
 */
#include <tarn_core/error.hpp>

#include <exception>

namespace tarn_core::error {

std::string error_text(std::error_code const& error)
{
    return error.message();
}

std::optional<std::string> error_cause(std::error_code const&)
{
    return std::nullopt;
}

std::string error_text(std::exception const& error)
{
    return error.what();
}

std::optional<std::string> error_cause(std::exception const& error)
{
    auto const* nested = dynamic_cast<std::nested_exception const*>(&error);
    // rethrow_nested() ends the program through std::terminate when nothing was captured, so an
    // empty nested pointer must return first.
    if (!nested || !nested->nested_ptr())
        return std::nullopt;
    // The nested exception is only reachable by rethrowing it; nothing leaves this function.
    try {
        nested->rethrow_nested();
    } catch (std::exception const& cause) {
        return std::string(cause.what());
    } catch (...) {
        return std::string("unknown exception");
    }
    return std::nullopt;
}

void Error::display(std::string& output) const
{
    output.append(message());
}

std::string Error::to_string() const
{
    std::string text;
    display(text);
    return text;
}

bool operator==(Error const& left, Error const& right)
{
    if (left.message() != right.message())
        return false;
    // With a source missing on either side, the errors are equal only if both lack one; this also
    // keeps the dereferences below from a null source.
    if (!left.source() || !right.source())
        return left.source() == right.source();
    return *left.source() == *right.source();
}

} // namespace tarn_core::error
