#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/keyed_entries.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vela_notebook::toml {

class Value;
struct TableEntry;
struct TableReading;

/// A TOML date, time or date-time, kept as its TOML text ("1979-05-27T07:32:00Z", "1979-05-27", "07:32:00").
struct DateTime {
    std::string text;

    friend bool operator==(DateTime const&, DateTime const&) = default;
};

using Array = std::vector<Value>;

/// Whether the writer puts a table in braces on one line or under a header of its own.
enum class TableForm : std::uint8_t {
    Section,
    Inline,
};

/// How the reader met a table, which decides whether a later header or dotted key may add to it: on the way to
/// another (and every table built in code), under a header of its own, through a dotted key, or in braces.
enum class TableOrigin : std::uint8_t {
    Implied,
    Header,
    Dotted,
    Braces,
};

/// A TOML table whose entries keep their insertion order, so a writer reproduces it key for key.
class Table {
public:
    using Entries = std::vector<TableEntry>;
    using const_iterator = Entries::const_iterator;
    using iterator = Entries::iterator;

    Table() = default;
    // Defined after `TableEntry`: Clang instantiates the vector's constexpr members where they are first used and
    // needs the entry complete there.
    Table(Table const&);
    Table(Table&&) noexcept;
    Table& operator=(Table const&);
    Table& operator=(Table&&) noexcept;
    ~Table();
    explicit Table(TableForm form);

    [[nodiscard]] TableForm form() const { return m_form; }

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const_iterator begin() const;
    [[nodiscard]] const_iterator end() const;
    [[nodiscard]] iterator begin();
    [[nodiscard]] iterator end();

    /// The value under `key`, or null.
    [[nodiscard]] Value const* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);

    /// Sets `key` to `value`: in place when the key is present, else appended.
    void insert(std::string_view key, Value value);

    /// Equal entries in equal order (the form is not compared).
    friend bool operator==(Table const& left, Table const& right);

private:
    friend struct TableReading;

    KeyedEntries<TableEntry, Value, KeyOrder::Insertion> m_entries;
    TableForm m_form { TableForm::Section };
    TableOrigin m_origin { TableOrigin::Implied };
};

/// What a TOML value is.
enum class Kind : std::uint8_t {
    String,
    Integer,
    Float,
    Boolean,
    DateTime,
    Array,
    Table,
};

/// A TOML value: a string, a 64-bit integer, a float, a boolean, a date-time, an array or a table.
class Value {
public:
    Value(std::string value) // NOLINT(google-explicit-constructor)
        : m_storage(std::move(value))
    {
    }
    Value(std::string_view value) // NOLINT(google-explicit-constructor)
        : m_storage(std::in_place_type<std::string>, value)
    {
    }
    Value(char const* value) // NOLINT(google-explicit-constructor)
        : m_storage(std::in_place_type<std::string>, value)
    {
    }
    Value(std::int64_t value) // NOLINT(google-explicit-constructor)
        : m_storage(value)
    {
    }
    Value(int value) // NOLINT(google-explicit-constructor)
        : m_storage(std::int64_t { value })
    {
    }
    Value(double value) // NOLINT(google-explicit-constructor)
        : m_storage(value)
    {
    }
    Value(bool value) // NOLINT(google-explicit-constructor)
        : m_storage(value)
    {
    }
    Value(DateTime value) // NOLINT(google-explicit-constructor)
        : m_storage(std::move(value))
    {
    }
    Value(Array value) // NOLINT(google-explicit-constructor)
        : m_storage(std::move(value))
    {
    }
    Value(Table value) // NOLINT(google-explicit-constructor)
        : m_storage(std::move(value))
    {
    }

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_storage.index()); }

    [[nodiscard]] std::string const* if_string() const { return std::get_if<std::string>(&m_storage); }
    [[nodiscard]] std::int64_t const* if_integer() const { return std::get_if<std::int64_t>(&m_storage); }
    [[nodiscard]] double const* if_float() const { return std::get_if<double>(&m_storage); }
    [[nodiscard]] bool const* if_bool() const { return std::get_if<bool>(&m_storage); }
    [[nodiscard]] DateTime const* if_date_time() const { return std::get_if<DateTime>(&m_storage); }
    [[nodiscard]] Array const* if_array() const { return std::get_if<Array>(&m_storage); }
    [[nodiscard]] Table const* if_table() const { return std::get_if<Table>(&m_storage); }
    // The same for a value whose contents the caller may take.
    [[nodiscard]] std::string* if_string() { return std::get_if<std::string>(&m_storage); }
    [[nodiscard]] DateTime* if_date_time() { return std::get_if<DateTime>(&m_storage); }
    [[nodiscard]] Array* if_array() { return std::get_if<Array>(&m_storage); }
    [[nodiscard]] Table* if_table() { return std::get_if<Table>(&m_storage); }

    friend bool operator==(Value const&, Value const&) = default;

private:
    // The order of the alternatives is the order of `Kind`.
    std::variant<std::string, std::int64_t, double, bool, DateTime, Array, Table> m_storage;
};

/// One entry of a table.
struct TableEntry {
    std::string key;
    Value value;

    friend bool operator==(TableEntry const&, TableEntry const&) = default;
};

inline Table::Table(TableForm form)
    : m_form(form)
{
}
inline Table::Table(Table const&) = default;
inline Table::Table(Table&&) noexcept = default;
inline Table& Table::operator=(Table const&) = default;
inline Table& Table::operator=(Table&&) noexcept = default;
inline Table::~Table() = default;

inline std::size_t Table::size() const
{
    return m_entries.size();
}
inline bool Table::empty() const
{
    return m_entries.empty();
}
inline Table::const_iterator Table::begin() const
{
    return m_entries.begin();
}
inline Table::const_iterator Table::end() const
{
    return m_entries.end();
}
inline Table::iterator Table::begin()
{
    return m_entries.begin();
}
inline Table::iterator Table::end()
{
    return m_entries.end();
}

/// Reads a TOML document. Its tables keep the document's key order; tables in braces come back inline, the others as
/// sections. Fails with what is wrong and its line and column, and on documents nested more than 255 levels deep
/// (arrays, inline tables and the dots of keys).
[[nodiscard]] Result<Table> parse(std::string_view text);

/// The TOML text of a document: each table's plain keys and inline tables first, then its section tables under
/// "[dotted.name]" headers and its arrays of section tables under "[[dotted.name]]" headers. Tables inside arrays of
/// other values are written inline. Never fails.
[[nodiscard]] std::string write(Table const& document);

// The pieces `write` makes its text of, for writers that append a document's TOML text from their own data in the
// same form as `write` gives the equal table.

/// Appends `text` as a basic string: in quotes, with quotes, backslashes and control characters escaped.
void write_string(std::string& output, std::string_view text);

/// Appends `key` bare when it is made of letters, digits, `_` and `-` only, else as a basic string.
void write_key(std::string& output, std::string_view key);

/// Appends `value` in decimal.
void write_integer(std::string& output, std::int64_t value);

/// Appends `value` in its shortest form that reads back to it, with a point or an exponent so that it stays a
/// float; `nan`, `inf` and `-inf` for the values without digits.
void write_float(std::string& output, double value);

} // namespace vela_notebook::toml
