#include "remote/json.hpp"

#include <gtest/gtest.h>

namespace platform::storage::remote {
namespace {

    TEST(Json, ReadsNestedAnswersWithEscapesAndRefusesMalformedText)
    {
        auto const document = parse_json(
            R"( {"name":"a\"b\\c\u00e9\ud83d\ude00","size":12,"nested":{"list":[1,true,null]},"empty":{}} )");
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(document->string("name"), "a\"b\\c\xC3\xA9\xF0\x9F\x98\x80");
        EXPECT_EQ(document->count("size"), 12u);
        ASSERT_NE(document->find("nested"), nullptr);
        EXPECT_EQ(document->find("nested")->find("list")->items.size(), 3u);
        EXPECT_EQ(document->string("missing"), "");
        EXPECT_EQ(document->count("name"), std::nullopt);

        for (auto const* text : { "", "{", R"({"a":})", R"({"a":1,})", R"(["\ud800"])", R"({"a":"line
break"})",
                 "{} {}", R"({a:1})" }) {
            SCOPED_TRACE(text);
            EXPECT_FALSE(parse_json(text).has_value());
        }
        EXPECT_EQ(json_quote("say \"hi\"\n\x01"), R"("say \"hi\"\n\u0001")");
        auto const round_trip = parse_json("{\"k\":" + json_quote("tab\there \"q\" \\") + "}");
        ASSERT_TRUE(round_trip.has_value());
        EXPECT_EQ(round_trip->string("k"), "tab\there \"q\" \\");
    }

} // namespace
} // namespace platform::storage::remote
