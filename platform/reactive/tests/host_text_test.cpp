/*
 * Checks that `random_token` gives 32 characters, each a lowercase hex digit, and that two calls
 * in a row give different tokens.
 */
#include "platform/reactive/host_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::reactive {
namespace {

    TEST(HostTextTest, TokenIsThirtyTwoHexDigitsAndFreshEachTime)
    {
        std::string const first = random_token();
        ASSERT_EQ(first.size(), 32U);
        EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_NE(random_token(), first);
    }

} // namespace
} // namespace platform::reactive
