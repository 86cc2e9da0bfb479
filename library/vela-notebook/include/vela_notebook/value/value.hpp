#pragma once

#include <vela_notebook/keyed_entries.hpp>
#include <vela_notebook/media/media_type.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vela_notebook::value {

class Value;
struct DictEntry;
struct RenderServices;

/// An immutable byte sequence. Copies share one reference-counted buffer, so copying is cheap and safe across
/// threads.
class Bytes {
public:
    /// No bytes.
    Bytes() = default;
    explicit Bytes(std::vector<std::uint8_t> bytes);
    explicit Bytes(std::string_view bytes);

    [[nodiscard]] std::span<std::uint8_t const> span() const;
    [[nodiscard]] std::string_view view() const;
    [[nodiscard]] std::size_t size() const { return m_buffer ? m_buffer->size() : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }

    friend bool operator==(Bytes const& left, Bytes const& right);

private:
    std::shared_ptr<std::vector<std::uint8_t> const> m_buffer;
};

/// An ordered sequence of values.
using List = std::vector<Value>;

/// Text keys to values, held and visited in ascending byte order of the keys; each key at most once.
class Dict {
public:
    using Entries = std::vector<DictEntry>;
    using const_iterator = Entries::const_iterator;
    using iterator = Entries::iterator;

    Dict() = default;
    // Defined after `DictEntry`: Clang instantiates the vector's constexpr members where they are first used and
    // needs the entry complete there.
    Dict(Dict const&);
    Dict(Dict&&) noexcept;
    Dict& operator=(Dict const&);
    Dict& operator=(Dict&&) noexcept;
    ~Dict();

    /// A dict of the given entries in any order; of equal keys the last one stays.
    explicit Dict(Entries entries);

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const_iterator begin() const;
    [[nodiscard]] const_iterator end() const;
    /// Entries may have their values changed through these; keys must not be changed.
    [[nodiscard]] iterator begin();
    [[nodiscard]] iterator end();

    /// The value under `key` (compared byte for byte), or null when the key is absent.
    [[nodiscard]] Value const* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    [[nodiscard]] bool contains(std::string_view key) const;

    /// Stores `value` under `key`, replacing a value held there; returns the replaced value, if there was one.
    std::optional<Value> insert(std::string_view key, Value value);

    /// Removes the entry under `key` and returns its value; none when the key is absent.
    std::optional<Value> take(std::string_view key);

    friend bool operator==(Dict const& left, Dict const& right);

private:
    KeyedEntries<DictEntry, Value, KeyOrder::Ascending> m_entries;
};

/// What a value holds, in the declared order of the alternatives.
enum class Kind : std::uint8_t {
    Null,
    Bool,
    Integer,
    Float,
    String,
    Bytes,
    List,
    Dict,
};

/// The one data type that flows through notebooks: null, a boolean, a signed 64-bit integer, a double, UTF-8 text,
/// bytes, a list or a dict. Copies are deep, except that bytes share their buffer.
class Value {
public:
    /// Null.
    Value() = default;
    Value(std::nullptr_t) { } // NOLINT(google-explicit-constructor)
    Value(bool value) // NOLINT(google-explicit-constructor)
        : m_storage(value)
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
    Value(std::string value) // NOLINT(google-explicit-constructor)
        : m_storage(std::move(value))
    {
    }
    Value(std::string_view value) // NOLINT(google-explicit-constructor)
        : m_storage(std::in_place_type<std::string>, value)
    {
    }
    Value(char const* value) // NOLINT(google-explicit-constructor): keeps literals from turning into booleans.
        : m_storage(std::in_place_type<std::string>, value)
    {
    }
    Value(Bytes value) // NOLINT(google-explicit-constructor)
        : m_storage(std::move(value))
    {
    }
    Value(List value) // NOLINT(google-explicit-constructor)
        : m_storage(std::move(value))
    {
    }
    Value(Dict value) // NOLINT(google-explicit-constructor)
        : m_storage(std::move(value))
    {
    }

    /// A copy: lists and dicts element by element, bytes sharing their buffer.
    [[nodiscard]] Value clone() const { return *this; }

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
    [[nodiscard]] bool is_bool() const { return kind() == Kind::Bool; }
    [[nodiscard]] bool is_integer() const { return kind() == Kind::Integer; }
    [[nodiscard]] bool is_float() const { return kind() == Kind::Float; }
    [[nodiscard]] bool is_string() const { return kind() == Kind::String; }
    [[nodiscard]] bool is_bytes() const { return kind() == Kind::Bytes; }
    [[nodiscard]] bool is_list() const { return kind() == Kind::List; }
    [[nodiscard]] bool is_dict() const { return kind() == Kind::Dict; }

    /// The held boolean; asserts that the value is one. The other `as_` accessors do the same for their kind.
    [[nodiscard]] bool as_bool() const { return checked<bool>(); }
    [[nodiscard]] std::int64_t as_integer() const { return checked<std::int64_t>(); }
    [[nodiscard]] double as_float() const { return checked<double>(); }
    [[nodiscard]] std::string const& as_string() const { return checked<std::string>(); }
    [[nodiscard]] std::string& as_string() { return checked<std::string>(); }
    [[nodiscard]] Bytes const& as_bytes() const { return checked<Bytes>(); }
    [[nodiscard]] List const& as_list() const { return checked<List>(); }
    [[nodiscard]] List& as_list() { return checked<List>(); }
    [[nodiscard]] Dict const& as_dict() const { return checked<Dict>(); }
    [[nodiscard]] Dict& as_dict() { return checked<Dict>(); }

    /// The held string, list or dict, or null when the value holds another kind.
    [[nodiscard]] std::string const* if_string() const { return std::get_if<std::string>(&m_storage); }
    [[nodiscard]] List const* if_list() const { return std::get_if<List>(&m_storage); }
    [[nodiscard]] Dict const* if_dict() const { return std::get_if<Dict>(&m_storage); }
    [[nodiscard]] Dict* if_dict() { return std::get_if<Dict>(&m_storage); }

    /// Appends the text form to `output`: "null", "true", digits, shortest positional float digits ("NaN", "inf",
    /// "-inf"), texts and base64 bytes in double quotes, "[a, b]" and "{"k": v}". Nothing is escaped; never fails.
    void fmt(std::string& output) const;

    /// Appends at most `limit` bytes of the text form (a text cut at a character, bytes encoded only as far as they
    /// show): false when the form did not fit whole. Builds no more than it appends, however large the value.
    bool fmt(std::string& output, std::size_t limit) const;

    /// How many bytes the text form has, counted without making it.
    [[nodiscard]] std::size_t text_size() const;

    /// The text form, as `fmt` writes it.
    [[nodiscard]] std::string to_string() const;

    /// The media kind the value's shape gives: strings by `MediaType::detect` (through `urls`, waiting or not as
    /// `wait` says), bytes binary, lists table when every item is a dict (the empty list too) and list otherwise,
    /// resource dicts by their `mime_type`, other dicts table when they are data frames and dictionary otherwise;
    /// none for null, booleans and numbers.
    [[nodiscard]] std::optional<media::MediaType> media_type(
        media::UrlMediaTypes* urls = nullptr, media::Wait wait = media::Wait::No) const;

    /// The HTML of the value (see value/html.hpp); every text from the value is escaped. Never fails.
    [[nodiscard]] std::string to_html(RenderServices const& services) const;
    /// The HTML with the default services: the program's highlighter, no URL look-ups.
    [[nodiscard]] std::string to_html() const;

    /// Equal kinds and contents (floats compare as doubles, so NaN equals nothing).
    friend bool operator==(Value const&, Value const&) = default;

private:
    template<typename T> [[nodiscard]] T const& checked() const
    {
        auto const* held = std::get_if<T>(&m_storage);
        assert(held && "value of another kind");
        return *held;
    }
    template<typename T> [[nodiscard]] T& checked()
    {
        auto* held = std::get_if<T>(&m_storage);
        assert(held && "value of another kind");
        return *held;
    }

    // The order of the alternatives is the order of `Kind`.
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Bytes, List, Dict> m_storage;
};

/// One entry of a dict.
struct DictEntry {
    std::string key;
    Value value;

    friend bool operator==(DictEntry const&, DictEntry const&) = default;
};

inline Dict::Dict(Dict const&) = default;
inline Dict::Dict(Dict&&) noexcept = default;
inline Dict& Dict::operator=(Dict const&) = default;
inline Dict& Dict::operator=(Dict&&) noexcept = default;
inline Dict::~Dict() = default;

inline std::size_t Dict::size() const
{
    return m_entries.size();
}
inline bool Dict::empty() const
{
    return m_entries.empty();
}
inline Dict::const_iterator Dict::begin() const
{
    return m_entries.begin();
}
inline Dict::const_iterator Dict::end() const
{
    return m_entries.end();
}
inline Dict::iterator Dict::begin()
{
    return m_entries.begin();
}
inline Dict::iterator Dict::end()
{
    return m_entries.end();
}

} // namespace vela_notebook::value
