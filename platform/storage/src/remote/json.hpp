#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::storage::remote {

// A JSON value as the drive services answer them; numbers keep their text.
struct JsonValue {
    enum class Kind : unsigned char {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object,
    };
    Kind kind { Kind::Null };
    bool boolean { false };
    // The text of a string, or of a number as written.
    std::string text;
    std::vector<JsonValue> items;
    // A member names a value of this very type, so it is completed after the struct: Clang instantiates the
    // vector's constexpr members at once and needs the element complete by then.
    struct Member;
    std::vector<Member> members;

    // The member `name` of an object; none for a missing member or a value that is no object.
    [[nodiscard]] JsonValue const* find(std::string_view name) const;
    // The text of the string or number member `name`; empty when there is none.
    [[nodiscard]] std::string string(std::string_view name) const;
    // The member `name` as a count (a number of digits only, or a string of them).
    [[nodiscard]] std::optional<std::uint64_t> count(std::string_view name) const;
};

struct JsonValue::Member {
    std::string name;
    JsonValue value;
};

// Reads one JSON document; none for malformed text.
[[nodiscard]] std::optional<JsonValue> parse_json(std::string_view text);

// A JSON string literal of `text`, quotes included.
[[nodiscard]] std::string json_quote(std::string_view text);

} // namespace platform::storage::remote
