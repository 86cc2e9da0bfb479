/*
 * Checks which MediaType a Value reports for scalars, texts, bytes, lists, and dicts with or
 * without a mime_type entry. Each row builds one value and compares media_type() with the expected
 * kind, where nullopt means that the value has none.
 */
#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <vela_notebook/value/value.hpp>

using vela_notebook::media::MediaType;
using namespace vela_notebook::value;

TEST(ValueMediaType, ByShape)
{
    auto const with_mime = [](std::string_view mime) { return Value(Dict({ { "mime_type", Value(mime) } })); };
    struct Case {
        std::string_view name;
        Value value;
        std::optional<MediaType> kind;
    };
    // A list of dicts is a table, and so is an empty list, but one integer among the dicts makes
    // it a plain list. A mime_type that parses decides the kind of its dict, whatever its letter
    // case. With "nope" the dict is judged by its shape instead: a holds a list but mime_type does
    // not, so it is no table.
    Case const cases[] = {
        { "integer", Value(1), std::nullopt },
        { "null", Value(), std::nullopt },
        { "text", Value("words"), MediaType::Text },
        { "image URL", Value("https://a.test/a.jpg"), MediaType::Image },
        { "bytes", Value(Bytes()), MediaType::Binary },
        { "empty list", Value(List {}), MediaType::Table },
        { "records", Value(List { Value(Dict()) }), MediaType::Table },
        { "mixed list", Value(List { Value(Dict()), Value(1) }), MediaType::List },
        { "empty dict", Value(Dict()), MediaType::Table },
        { "mathml", with_mime("application/mathml+xml"), MediaType::Math },
        { "pdf", with_mime("application/pdf"), MediaType::Document },
        { "json", with_mime("application/json"), MediaType::Binary },
        { "text mime with charset", with_mime("TEXT/html; charset=utf-8"), MediaType::Text },
        { "unknown top-level type", with_mime("x-thing/y"), MediaType::Binary },
        { "not a MIME type", Value(Dict({ { "mime_type", Value("nope") }, { "a", Value(List {}) } })),
            MediaType::Dictionary },
        { "frame", Value(Dict({ { "a", Value(List { Value(1) }) } })), MediaType::Table },
        { "plain dict", Value(Dict({ { "a", Value(1) } })), MediaType::Dictionary },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(c.value.media_type(), c.kind);
    }
}
