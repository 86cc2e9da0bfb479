/*
 * Turns a grammar's JSON into a value tree and converts that tree to and from a compact tagged
 * byte form. `put` walks the tree depth first, writing a kind byte and then the payload, and
 * `FormReader` consumes the same layout in the same order, so a change to one side must be made to
 * the other. The reader keeps one cursor into its input and checks lengths and counts against the
 * bytes left before using them. A form that is cut short or followed by extra bytes gives nothing
 * rather than a partial tree.
 */
#include "grammar_json.hpp"

#include <platform/base/json/member.hpp>
#include <platform/base/json/parse.hpp>

#include <utility>

namespace platform::highlight::detail {

Result<json::Value> parse_grammar_json(std::string_view text)
{
    return json::parse(text, json::ParseOptions { .lone_surrogate = json::LoneSurrogate::Replace });
}

namespace {

    // Each value opens with its kind; a text or a count is four bytes, least significant first.
    enum class Tag : char { null = 'n', no = 'f', yes = 't', number = 'd', text = 's', array = 'a', map = 'm' };

    // 300 (0x12C) becomes the bytes 2C 01 00 00. Shifting fixes the order whatever the machine's
    // own byte order is, and `FormReader::size` rebuilds the number the same way.
    void put_size(std::string& out, std::size_t size)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    }

    // The length goes first so that the reader needs no end mark; the text may therefore hold any
    // byte, zero included.
    void put_text(std::string& out, std::string_view text)
    {
        put_size(out, text.size());
        out.append(text);
    }

    void put(std::string& out, json::Value const& value)
    {
        switch (value.kind()) {
        case json::Kind::Null:
            out.push_back(static_cast<char>(Tag::null));
            return;
        case json::Kind::Boolean:
            out.push_back(static_cast<char>(value.as_bool() ? Tag::yes : Tag::no));
            return;
        case json::Kind::Number:
            // A number travels as its text and is rebuilt by `Number::from_text`, so the form
            // depends on no binary number layout.
            out.push_back(static_cast<char>(Tag::number));
            put_text(out, value.as_number().text());
            return;
        case json::Kind::String:
            out.push_back(static_cast<char>(Tag::text));
            put_text(out, value.as_string());
            return;
        case json::Kind::Array:
            out.push_back(static_cast<char>(Tag::array));
            put_size(out, value.as_array().size());
            for (auto const& item : value.as_array())
                put(out, item);
            return;
        case json::Kind::Map:
            out.push_back(static_cast<char>(Tag::map));
            put_size(out, value.as_map().size());
            // A key is written without a tag, as it can only be text; the value after it has one.
            // The entry `"a": null` takes six bytes: four of length, the `a` and the null tag.
            for (auto const& entry : value.as_map()) {
                put_text(out, entry.key);
                put(out, entry.value);
            }
            return;
        }
    }

    // Reads what `put` wrote, from `at` on; nothing once any read would pass the end.
    class FormReader {
    public:
        explicit FormReader(std::string_view in)
            : m_in(in)
        {
        }
        bool at_end() const { return m_at == m_in.size(); }

        // Reads the next value into `out`, in place: a grammar's form holds tens of thousands of values, which a
        // value returned and moved into its parent at each level would cost as much again. False once anything is
        // damaged.
        bool value(json::Value& out, int depth)
        {
            // As deep as JSON a grammar holds, with room: a damaged count cannot recurse without bound.
            if (m_at >= m_in.size() || depth > 256)
                return false;
            // A byte that is none of the tags matches no case and reaches the `return false` after
            // the switch.
            switch (static_cast<Tag>(m_in[m_at++])) {
            case Tag::null:
                out = json::Value(nullptr);
                return true;
            case Tag::no:
                out = json::Value(false);
                return true;
            case Tag::yes:
                out = json::Value(true);
                return true;
            case Tag::number: {
                // `this->` is needed because the local being declared hides the method of the same
                // name.
                auto const text = this->text();
                auto number = text ? json::Number::from_text(*text) : std::nullopt;
                if (!number)
                    return false;
                out = json::Value(std::move(*number));
                return true;
            }
            case Tag::text: {
                auto const text = this->text();
                if (!text)
                    return false;
                out = json::Value(*text);
                return true;
            }
            case Tag::array: {
                auto const count = size();
                // An item takes at least its tag byte, so a count above the bytes left cannot be
                // true. Checking before the array is made keeps a damaged count from allocating
                // gigabytes.
                if (!count || *count > m_in.size() - m_at)
                    return false;
                // The items exist before they are read, so each is filled where it stays. A
                // failure midway leaves `out` partly filled, and `read_grammar_form` then drops
                // it.
                out = json::Value(json::Array(*count));
                for (auto& item : out.as_array()) {
                    if (!value(item, depth + 1))
                        return false;
                }
                return true;
            }
            case Tag::map: {
                auto const count = size();
                // The smallest entry is five bytes: four for the length of an empty key and one
                // for a tag. With 12 bytes left, at most 2 entries can follow.
                if (!count || *count > (m_in.size() - m_at) / 5)
                    return false;
                json::Map::Entries entries(*count);
                for (auto& entry : entries) {
                    auto const key = text();
                    if (!key || !value(entry.value, depth + 1))
                        return false;
                    entry.key = *key;
                }
                out = json::Value(json::Map(std::move(entries)));
                return true;
            }
            }
            return false;
        }

    private:
        std::optional<std::size_t> size()
        {
            // `m_at` never passes the end, so this subtraction cannot wrap around.
            if (m_in.size() - m_at < 4)
                return std::nullopt;
            // The bytes go through `unsigned char` first: where `char` is signed, 0x80 and above
            // would otherwise widen with all the upper bits set.
            std::size_t value = 0;
            for (int i = 0; i < 4; ++i)
                value |= std::size_t { static_cast<unsigned char>(m_in[m_at + static_cast<std::size_t>(i)]) }
                    << (8 * i);
            m_at += 4;
            return value;
        }
        std::optional<std::string_view> text()
        {
            auto const length = size();
            // Comparing with the bytes left, instead of adding `*length` to `m_at`, leaves no sum
            // that could overflow.
            if (!length || *length > m_in.size() - m_at)
                return std::nullopt;
            // The view points into the form itself, so it is valid only while the form's bytes
            // are.
            auto const text = m_in.substr(m_at, *length);
            m_at += *length;
            return text;
        }

        std::string_view m_in;
        std::size_t m_at = 0;
    };

} // namespace

std::string grammar_form(json::Value const& grammar)
{
    std::string out;
    put(out, grammar);
    return out;
}

std::optional<json::Value> read_grammar_form(std::string_view form)
{
    FormReader reader(form);
    json::Value value;
    // Bytes left over after one complete value also make the form invalid.
    if (!reader.value(value, 0) || !reader.at_end())
        return std::nullopt;
    return value;
}

std::string const* find_string(json::Value const& node, std::string_view key)
{
    auto const* member = json::member(node, key);
    return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

} // namespace platform::highlight::detail
