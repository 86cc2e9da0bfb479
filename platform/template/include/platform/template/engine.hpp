#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::template_engine {

/// A value a template can print, test, index and iterate. Lists and maps share their elements between copies.
class Value {
public:
    using List = std::vector<Value>;
    /// Keys and members in the order iteration visits them; each key at most once.
    using Map = std::vector<std::pair<std::string, Value>>;

    /// None.
    Value() = default;
    explicit Value(bool value)
        : m_storage(value)
    {
    }
    explicit Value(std::int64_t value)
        : m_storage(value)
    {
    }
    explicit Value(double value)
        : m_storage(value)
    {
    }
    explicit Value(std::string value)
        : m_storage(std::move(value))
    {
    }
    explicit Value(List value)
        : m_storage(std::make_shared<List const>(std::move(value)))
    {
    }
    explicit Value(Map value)
        : m_storage(std::make_shared<Map const>(std::move(value)))
    {
    }

    /// The value of a name nothing defines: it prints as empty text and is false, but taking an attribute or an
    /// element of it is an error.
    [[nodiscard]] static Value undefined();

    [[nodiscard]] bool is_undefined() const { return std::holds_alternative<Undefined>(m_storage); }
    [[nodiscard]] bool is_none() const { return std::holds_alternative<std::monostate>(m_storage); }
    [[nodiscard]] List const* if_list() const;
    [[nodiscard]] Map const* if_map() const;
    [[nodiscard]] std::string const* if_string() const { return std::get_if<std::string>(&m_storage); }
    [[nodiscard]] std::int64_t const* if_integer() const { return std::get_if<std::int64_t>(&m_storage); }

    /// The member under `key` of a map; undefined for anything else or an absent key.
    [[nodiscard]] Value member(std::string_view key) const;

    /// Whether `if` takes the value as true: false for undefined, none, false, zero and empty texts, lists and maps.
    [[nodiscard]] bool is_true() const;

    /// The printed form: texts as they are, "none", "true"/"false", numbers ("1.0" for an integral float), lists
    /// as [a, "b"] and maps as {"k": v} with texts inside them quoted; undefined as empty text.
    [[nodiscard]] std::string to_text() const;

private:
    struct Undefined { };
    using Storage = std::variant<Undefined, std::monostate, bool, std::int64_t, double, std::string,
        std::shared_ptr<List const>, std::shared_ptr<Map const>>;

    explicit Value(Storage storage)
        : m_storage(std::move(storage))
    {
    }

    Storage m_storage { std::monostate {} };
};

/// The outcome of rendering: the text, or what made the template fail.
struct Rendered {
    std::string text;
    /// The reason the template could not be rendered (a syntax error, an attribute of an undefined value, ...);
    /// none on success.
    std::optional<std::string> error;

    [[nodiscard]] bool ok() const { return !error.has_value(); }
};

/// Renders `source` with the names of `context`. Understands `{{ expression }}`, `{% if %}`/`{% elif %}`/
/// `{% else %}`/`{% endif %}`, `{% for name in expression %}` (also `for key, value in map.items()`) with
/// `{% else %}` and `{% endfor %}`, `{# comments #}` and "-" for white-space control at either delimiter.
/// Expressions are names, attributes (`a.b`), indexes (`a[0]`, `a["k"]`), string, integer and boolean literals,
/// `none`, and `not`. Never throws: a malformed template or a failed lookup is reported in `Rendered::error`.
[[nodiscard]] Rendered render(std::string_view source, Value::Map const& context);

} // namespace platform::template_engine
