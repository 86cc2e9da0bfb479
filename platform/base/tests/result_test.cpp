/*
 * Checks that a result holds either a value or an error, and that either can be moved out,
 * including for void and for a custom error type.
 */
#include <platform/base/result.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using platform::base::Error;
using platform::base::Result;

// Has no relation to the library's Error; the extra line field shows that a custom error arrives
// with all its data.
struct PositionedError {
    std::string message;
    int line = 0;
};

TEST(ResultTest, HoldsValueOrError)
{
    Result<std::string> value = std::string("text");
    ASSERT_FALSE(value.is_error());
    EXPECT_EQ(value.value(), "text");
    // Releasing comes last because it may move the content out, after which the value should not
    // be read again.
    EXPECT_EQ(value.release_value(), "text");

    Result<std::string> failure = Error { "broken" };
    ASSERT_TRUE(failure.is_error());
    EXPECT_EQ(failure.error().message, "broken");
    EXPECT_EQ(failure.release_error().message, "broken");
}

TEST(ResultTest, MovesOnlyValueOut)
{
    // unique_ptr cannot be copied, so this test would not compile if storing or releasing needed a
    // copy.
    Result<std::unique_ptr<int>> value = std::make_unique<int>(7);
    std::unique_ptr<int> released = value.release_value();
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(*released, 7);
}

TEST(ResultTest, VoidSucceedsByDefaultAndFailsWithError)
{
    Result<void> success;
    EXPECT_FALSE(success.is_error());

    Result<void> failure = Error { "refused" };
    ASSERT_TRUE(failure.is_error());
    EXPECT_EQ(failure.release_error().message, "refused");
}

TEST(ResultTest, CarriesErrorTypeOfItsOwn)
{
    Result<int, PositionedError> failure = PositionedError { "unexpected end", 3 };
    ASSERT_TRUE(failure.is_error());
    EXPECT_EQ(failure.error().line, 3);

    Result<void, PositionedError> void_failure = PositionedError { "stopped", 9 };
    ASSERT_TRUE(void_failure.is_error());
    EXPECT_EQ(void_failure.release_error().line, 9);
}

} // namespace
