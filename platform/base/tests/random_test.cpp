#include "platform/base/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace platform::base {
namespace {

    // Every byte asked for is drawn, up to the end of a buffer far above the size one system call may cut short;
    // the chance that a drawn stretch of 64 bytes is all zeros is 2^-512.
    TEST(SecureRandom, FillsTheWholeBufferWithFreshBytesEachTime)
    {
        for (std::size_t const size : { 1U, 64U, 257U, 1U << 20 }) {
            SCOPED_TRACE(size);
            std::vector<unsigned char> first(size + 64, 0);
            std::vector<unsigned char> second(size + 64, 0);
            ASSERT_TRUE(fill_secure_random(first.data(), first.size()).has_value());
            ASSERT_TRUE(fill_secure_random(second.data(), second.size()).has_value());
            auto const tail = first.end() - 64;
            EXPECT_TRUE(std::any_of(tail, first.end(), [](unsigned char byte) { return byte != 0; }));
            EXPECT_NE(first, second);
        }
        std::vector<unsigned char> untouched(8, 7);
        ASSERT_TRUE(fill_secure_random(untouched.data(), 0).has_value());
        EXPECT_EQ(untouched, std::vector<unsigned char>(8, 7));
    }

} // namespace
} // namespace platform::base
