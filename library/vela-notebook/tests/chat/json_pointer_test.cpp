/*
 * Checks the lookup of a value in a parsed JSON document by a pointer text, where a null result
 * means that nothing was found.
 */
#include "chat/json_pointer.hpp"

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook::chat;

namespace {

TEST(JsonPointer, ResolvesTokensAndIndexesAsTheStandardSays)
{
    // Holds a slash, a tilde and empty names as member names, because these are the ones a pointer
    // has to escape or can lose.
    auto const document = TARN_ASSERT_OK(
        tarn_core::json::parse(R"({"a/b":1,"m~n":2,"list":[10,11],"":{"":3},"nested":{"deep":[{"x":"y"}]}})"));
    struct Case {
        std::string_view pointer;
        std::optional<std::string_view> found;
    };
    // `//` is two empty tokens, so it goes through both empty names and finds 3.
    Case const cases[] = {
        { "/a~1b", "1" },
        { "/m~0n", "2" },
        { "/list/1", "11" },
        { "/list/01", std::nullopt },
        { "/list/2", std::nullopt },
        { "/list/-", std::nullopt },
        { "/list/+1", std::nullopt },
        { "/nested/deep/0/x", "\"y\"" },
        { "/nested/deep/0/x/more", std::nullopt },
        { "//", "3" },
        { "/missing", std::nullopt },
        { "list", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pointer);
        auto const* found = json_pointer(document, c.pointer);
        ASSERT_EQ(found != nullptr, c.found.has_value());
        if (found) {
            EXPECT_EQ(tarn_core::json::write(*found), *c.found);
        }
    }
    // The empty pointer yields the document itself, not a copy.
    EXPECT_EQ(json_pointer(document, ""), &document);
}

} // namespace
