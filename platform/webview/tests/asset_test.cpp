/*
 * Checks that the asset handles act once however they are copied, moved or dropped: a responder
 * gives one answer, a registration runs its callback once.
 */
#include "platform/webview/asset.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace platform::webview {
namespace {

TEST(AssetResponder, AnswersExactlyOnceAnd404WhenDropped)
{
    std::vector<int> statuses;
    {
        AssetResponder responder([&](AssetResponse response) { statuses.push_back(response.status); });
        AssetResponder copy = responder;
        // Copies share one answer: the 200 sent here makes the 500 below a no-op, and the original
        // reports itself answered.
        copy.respond(AssetResponse { 200, {}, { 'a' } });
        responder.respond(AssetResponse { 500, {}, {} });
        EXPECT_TRUE(responder.responded());
    }
    EXPECT_EQ(statuses, std::vector<int> { 200 });

    std::optional<AssetResponse> dropped;
    {
        AssetResponder responder([&](AssetResponse response) { dropped = std::move(response); });
        // Neither handle answers, so the 404 comes when the scope drops them.
        AssetResponder kept_a_while = responder;
    }
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(dropped->status, 404);
    EXPECT_TRUE(dropped->body.empty());
}

TEST(AssetRegistration, UnregistersOnceWhenDroppedOrReplaced)
{
    int unregistered = 0;
    {
        AssetRegistration registration([&] { ++unregistered; });
        // The moved-from registration must not count again at the scope's end.
        AssetRegistration moved = std::move(registration);
        EXPECT_EQ(unregistered, 0);
    }
    EXPECT_EQ(unregistered, 1);
    AssetRegistration registration([&] { ++unregistered; });
    // Replacing runs the old callback, 1 + 1 = 2; the new one adds its 10 only at the reset.
    registration = AssetRegistration([&] { unregistered += 10; });
    EXPECT_EQ(unregistered, 2);
    registration.reset();
    EXPECT_EQ(unregistered, 12);
}

} // namespace
} // namespace platform::webview
