#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::reactive {

/// The value of an element attribute: no value (the attribute is absent), a text, a 64-bit integer or a boolean
/// (present exactly when true).
using AttributeValue = std::variant<std::monostate, std::string, std::int64_t, bool>;

/// Whether an attribute is re-applied to the element's DOM property at every render of its element.
enum class Volatile {
    No,
    Yes,
};

/// The namespace of an attribute, or none, as an optional text would hold it. Most attributes have none: this takes
/// one pointer in each, the text held apart (copied with the attribute).
class AttributeNamespace {
public:
    AttributeNamespace() = default;
    AttributeNamespace(std::nullopt_t) { }
    AttributeNamespace(std::string uri)
        : m_uri(std::make_unique<std::string>(std::move(uri)))
    {
    }
    AttributeNamespace(char const* uri)
        : AttributeNamespace(std::string(uri))
    {
    }
    AttributeNamespace(std::optional<std::string> uri)
    {
        if (uri)
            m_uri = std::make_unique<std::string>(std::move(*uri));
    }
    AttributeNamespace(AttributeNamespace const& other)
        : m_uri(other.m_uri ? std::make_unique<std::string>(*other.m_uri) : nullptr)
    {
    }
    AttributeNamespace(AttributeNamespace&&) noexcept = default;
    AttributeNamespace& operator=(AttributeNamespace const& other)
    {
        if (this != &other)
            m_uri = other.m_uri ? std::make_unique<std::string>(*other.m_uri) : nullptr;
        return *this;
    }
    AttributeNamespace& operator=(AttributeNamespace&&) noexcept = default;

    bool has_value() const { return m_uri != nullptr; }
    explicit operator bool() const { return has_value(); }
    std::string const& operator*() const { return *m_uri; }
    std::string const* operator->() const { return m_uri.get(); }

    friend bool operator==(AttributeNamespace const& a, AttributeNamespace const& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }

private:
    std::unique_ptr<std::string> m_uri;
};

/// One attribute of an element as a render gives it. Later attributes of the same name replace earlier ones.
struct Attribute {
    std::string name;
    AttributeValue value;
    AttributeNamespace attribute_namespace;
    bool is_volatile = false;

    bool operator==(Attribute const&) const = default;
};

/// One declaration of an element's inline style (`z-index: 99`), distinct from a `style` attribute.
struct StyleDeclaration {
    std::string name;
    std::string value;

    bool operator==(StyleDeclaration const&) const = default;
};

} // namespace platform::reactive
