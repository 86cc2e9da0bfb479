#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

namespace tarn_core::error {

/// A text with static storage duration, checked at compile time, so an error can reference it without a copy.
class StaticText {
public:
    template<std::size_t Size>
    consteval StaticText(char const (&text)[Size]) // NOLINT(google-explicit-constructor): literals convert implicitly.
        : m_text(text, Size - 1)
    {
    }

    [[nodiscard]] constexpr std::string_view view() const { return m_text; }

private:
    std::string_view m_text;
};

class Error;

/// Texts an error copies into an owned message.
template<typename Text>
concept OwnedText = std::is_same_v<std::remove_cvref_t<Text>, std::string> || std::is_same_v<std::remove_cvref_t<Text>,
    std::string_view>;

/// Customisation points of `Error::from_error`: a foreign error kind `F` converts when ADL finds
/// `std::string error_text(F const&)` (its text form) and `std::optional<std::string> error_cause(F const&)` (the text
/// of the cause it reports, if any). Both are provided here for `std::error_code` and `std::exception`.
std::string error_text(std::error_code const& error);
std::optional<std::string> error_cause(std::error_code const& error);
std::string error_text(std::exception const& error);
std::optional<std::string> error_cause(std::exception const& error);

template<typename Foreign>
concept ForeignError = requires(Foreign const& foreign)
{
    {
        error_text(foreign)
        } -> std::convertible_to<std::string>;
    {
        error_cause(foreign)
        } -> std::convertible_to<std::optional<std::string>>;
};

/// The framework's error: a message, an optional source error (forming a chain) and, for an error converted from a
/// foreign error, that foreign error kept as its context. The text form of an error is its message alone.
class Error {
public:
    /// An error whose message references a static text.
    Error(StaticText message) // NOLINT(google-explicit-constructor): `return Error("...")` reads best; cheap.
        : m_message(message.view())
    {
    }

    /// An error that owns its message (a `std::string` or `std::string_view`, copied into the error).
    template<OwnedText Text>
    explicit Error(Text&& message)
        : m_message(std::in_place_type<std::string>, std::forward<Text>(message))
    {
    }

    /// An error with a static message and the error that caused it.
    Error(StaticText message, Error source)
        : m_message(message.view())
        , m_source(std::make_shared<Error const>(std::move(source)))
    {
    }

    /// An error with an owned message and the error that caused it.
    template<OwnedText Text>
    Error(Text&& message, Error source)
        : m_message(std::in_place_type<std::string>, std::forward<Text>(message))
        , m_source(std::make_shared<Error const>(std::move(source)))
    {
    }

    /// Converts a foreign error: the message is its text, the source (if it reports a cause) an error holding the
    /// cause's text and nothing else, the context the foreign error itself. Never fails.
    /// The text and cause are read from `foreign` as passed (an exception caught by reference keeps its dynamic
    /// type); the context holds a copy of its static type, moved in when `foreign` is an rvalue.
    template<typename Foreign>
    requires ForeignError<std::remove_cvref_t<Foreign>>
    static Error from_error(Foreign&& foreign)
    {
        Error error(std::string(error_text(foreign)));
        if (auto cause = error_cause(foreign))
            error.m_source = std::make_shared<Error const>(Error(std::move(*cause)));
        error.m_context = std::make_shared<ContextHolder<std::remove_cvref_t<Foreign>>>(std::forward<Foreign>(foreign));
        return error;
    }

    /// The message, without source or context.
    [[nodiscard]] std::string_view message() const
    {
        if (auto const* text = std::get_if<std::string_view>(&m_message))
            return *text;
        return std::get<std::string>(m_message);
    }

    /// The error that caused this one, or null.
    [[nodiscard]] Error const* source() const { return m_source.get(); }

    /// The last error of the chain when this error has a source; null when it has none.
    [[nodiscard]] Error const* root_source() const
    {
        Error const* root = m_source.get();
        while (root && root->m_source)
            root = root->m_source.get();
        return root;
    }

    /// Whether the error holds a foreign error as its context.
    [[nodiscard]] bool has_context() const { return m_context != nullptr; }

    /// The foreign error this error was converted from, when it is of type `Foreign`; null otherwise.
    template<typename Foreign> [[nodiscard]] Foreign const* context() const
    {
        if (!m_context || m_context->type() != typeid(Foreign))
            return nullptr;
        return &static_cast<ContextHolder<Foreign> const&>(*m_context).value;
    }

    /// Appends the text form (the message alone) to `output`; logs nothing, so whoever reports the error logs it
    /// once.
    void display(std::string& output) const;

    /// The text form (the message alone); logs nothing.
    [[nodiscard]] std::string to_string() const;

    /// Whether both errors have the same message and equal source chains (contexts are not compared).
    friend bool operator==(Error const& left, Error const& right);

private:
    struct Context {
        virtual ~Context() = default;
        [[nodiscard]] virtual std::type_info const& type() const = 0;
    };

    template<typename Foreign> struct ContextHolder final : Context {
        template<typename Value>
        explicit ContextHolder(Value&& foreign)
            : value(std::forward<Value>(foreign))
        {
        }
        [[nodiscard]] std::type_info const& type() const override { return typeid(Foreign); }
        Foreign value;
    };

    std::variant<std::string_view, std::string> m_message;
    // Sources and contexts never change once the error is built, so copies share them.
    std::shared_ptr<Error const> m_source;
    std::shared_ptr<Context const> m_context;
};

} // namespace tarn_core::error
