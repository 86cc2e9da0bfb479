#pragma once

#include <cstdint>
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

/// One attribute of an element as a render gives it. Later attributes of the same name replace earlier ones.
struct Attribute {
    std::string name;
    AttributeValue value;
    std::optional<std::string> attribute_namespace;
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
