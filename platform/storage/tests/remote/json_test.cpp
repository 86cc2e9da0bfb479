#include "remote/json.hpp"

#include <gtest/gtest.h>

namespace platform::storage::remote {
namespace {

    TEST(Json, ReadsNestedAnswersWithEscapesAndRefusesMalformedText)
    {
        auto const document = parse_json(
            R"( {"name":"a\"b\\c\u00e9\ud83d\ude00","size":12,"nested":{"list":[1,true,null]},"empty":{}} )");
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(member_text(*document, "name"), "a\"b\\c\xC3\xA9\xF0\x9F\x98\x80");
        EXPECT_EQ(member_count(*document, "size"), 12u);
        EXPECT_EQ(member_text(*document, "size"), "12");
        auto const* list = json::member(*json::member(*document, "nested"), "list");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->as_array().size(), 3u);
        EXPECT_EQ(member_text(*document, "missing"), "");
        EXPECT_EQ(member_text(*document, "nested"), "");
        EXPECT_EQ(member_count(*document, "name"), std::nullopt);

        for (auto const* text : { "", "{", R"({"a":})", R"({"a":1,})", R"(["\ud800"])", R"({"a":"line
break"})",
                 "{} {}", R"({a:1})" }) {
            SCOPED_TRACE(text);
            EXPECT_FALSE(parse_json(text).has_value());
        }
        EXPECT_EQ(json_quote("say \"hi\"\n\x01"), R"("say \"hi\"\n\u0001")");
        auto const round_trip = parse_json("{\"k\":" + json_quote("tab\there \"q\" \\") + "}");
        ASSERT_TRUE(round_trip.has_value());
        EXPECT_EQ(member_text(*round_trip, "k"), "tab\there \"q\" \\");
    }

} // namespace
} // namespace platform::storage::remote
