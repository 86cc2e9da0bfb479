#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarn_ui::class_list {

/// Any text that is not a character array: owned by the caller for an unknown time, so a class copies it. Character
/// arrays are the string literals of the code (static storage), which a class keeps as views.
template<typename Text>
concept BorrowedText = std::convertible_to<Text, std::string_view> && !std::is_array_v<std::remove_cvref_t<Text>>;

/// The CSS classes of an element: an ordered list of class names with an optional namespace. Names are views into
/// static storage (a class made from a literal) or into one buffer that the class and its copies share (a class made
/// from any other text), so a class never dangles and copying one copies no characters. Up to four names are kept
/// without a heap allocation.
class Class {
public:
    /// No names and no namespace.
    Class() = default;

    /// Splits a literal at Unicode white space; the names are views into the literal, nothing is allocated.
    template<std::size_t Size> static Class from_text(char const (&literal)[Size])
    {
        return from_static(std::string_view(literal, std::char_traits<char>::length(literal)));
    }
    /// A writable character array is a buffer, not a literal: pass it as a `std::string_view` to have it copied.
    template<std::size_t Size> static Class from_text(char (&buffer)[Size]) = delete;
    /// Splits `text` at Unicode white space into names that the class keeps in its own buffer. Bytes that are not
    /// valid UTF-8 are never white space.
    template<BorrowedText Text> static Class from_text(Text&& text)
    {
        return from_owned(std::string(std::string_view(text)));
    }

    /// This class with a namespace that every name is written behind (`ns-name`); the text is copied.
    Class with_namespace(std::string_view name_space) const;

    /// The text of a `class` attribute: the names joined by one blank, each behind the namespace and "-" when the
    /// namespace is present and not empty (empty names are then left out).
    std::string to_text() const;
    /// Appends the text of `to_text()` to `out`.
    void append_to(std::string& out) const;

    /// Same namespace (both absent, or present with equal texts) and equal names at equal positions.
    bool equals(Class const& other) const;
    bool operator==(Class const& other) const { return equals(other); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view name(std::size_t index) const { return names_data()[index]; }
    std::optional<std::string_view> name_space() const { return m_namespace; }

private:
    static constexpr std::size_t inline_capacity = 4;

    static Class from_static(std::string_view text);
    static Class from_owned(std::string text);
    void split(std::string_view text);
    void push_name(std::string_view name);
    bool on_heap() const { return m_size > inline_capacity; }
    std::string_view const* names_data() const { return on_heap() ? m_heap.data() : m_inline.data(); }

    std::array<std::string_view, inline_capacity> m_inline {};
    std::vector<std::string_view> m_heap;
    std::size_t m_size = 0;
    std::optional<std::string_view> m_namespace;
    // The buffers that non-static names and namespace point into, shared by copies and never changed.
    std::shared_ptr<std::string const> m_names_text;
    std::shared_ptr<std::string const> m_namespace_text;
};

/// What a class setter of a props builder accepts: a class, a literal or any other text of class names.
class ClassInput {
public:
    ClassInput(Class value)
        : m_class(std::move(value))
    {
    }
    template<std::size_t Size>
    ClassInput(char const (&literal)[Size])
        : m_class(Class::from_text(literal))
    {
    }
    template<std::size_t Size> ClassInput(char (&buffer)[Size]) = delete;
    template<BorrowedText Text>
    ClassInput(Text&& text)
        : m_class(Class::from_text(std::forward<Text>(text)))
    {
    }

    Class release() && { return std::move(m_class); }

private:
    Class m_class;
};

} // namespace tarn_ui::class_list

namespace tarn_ui {
using class_list::Class;
using class_list::ClassInput;
} // namespace tarn_ui
