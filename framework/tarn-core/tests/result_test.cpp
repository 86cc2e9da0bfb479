/*
 * Checks how `Result` carries a value or an error, and how `TARN_TRY` unwraps the one and passes
 * on the other. Small helper functions use the macro on plain, void, move-only and custom-error
 * results, and the tests look at what comes out. The end covers `TARN_ASSERT_OK`, which yields the
 * value or fails the test with the chain of errors.
 */
#include <tarn_core/result.hpp>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using tarn_core::Result;
using tarn_core::error::Error;

Result<int> parse_digit(char character)
{
    if (character < '0' || character > '9')
        return Error("not a digit");
    return character - '0';
}

Result<int> sum_of_digits(std::string const& text, std::vector<std::string>& trail)
{
    int sum = 0;
    for (char const character : text) {
        sum += TARN_TRY(parse_digit(character));
        // Runs after the unwrap, so the trail shows how far the loop got: "12x4" leaves "1" and
        // "2".
        trail.push_back(std::string(1, character));
    }
    return sum;
}

Result<void> require_even(int number)
{
    if (number % 2 != 0)
        return Error(std::string("odd number ") + std::to_string(number));
    return {};
}

Result<std::string> describe_even(int number)
{
    TARN_TRY(require_even(number));
    return std::string("even");
}

Result<std::unique_ptr<int>> make_boxed(int number)
{
    return std::make_unique<int>(number);
}

Result<int> unbox(int number)
{
    // A `unique_ptr` cannot be copied, so this compiles only if the macro moves the value out.
    auto boxed = TARN_TRY(make_boxed(number));
    return *boxed;
}

// Unrelated to `Error`, to show that the macro works with a plain struct as the error type.
struct NotebookError {
    int code;
};

Result<int, NotebookError> checked_code(int code)
{
    if (code != 0)
        return NotebookError { code };
    return 7;
}

Result<int, NotebookError> add_one(int code)
{
    // Used inside an expression: code 0 gives 7 + 1 = 8, while code 5 returns the error before the
    // addition.
    return TARN_TRY(checked_code(code)) + 1;
}

} // namespace

TEST(Result, TryStopsAtTheFirstErrorAndReturnsIt)
{
    std::vector<std::string> trail;
    auto good = sum_of_digits("123", trail);
    ASSERT_FALSE(good.is_error());
    EXPECT_EQ(good.value(), 6);

    // Removes the digits of the successful run, which would otherwise precede those checked below.
    trail.clear();
    auto bad = sum_of_digits("12x4", trail);
    ASSERT_TRUE(bad.is_error());
    EXPECT_EQ(bad.error().message(), "not a digit");
    EXPECT_EQ(trail, (std::vector<std::string> { "1", "2" })); // nothing after the failing digit ran
}

TEST(Result, TryOverVoidResults)
{
    EXPECT_EQ(describe_even(4).value(), "even");
    auto odd = describe_even(3);
    ASSERT_TRUE(odd.is_error());
    EXPECT_EQ(odd.error().message(), "odd number 3");
}

TEST(Result, TryMovesMoveOnlyValues)
{
    EXPECT_EQ(unbox(41).value(), 41);
}

TEST(Result, TryWorksWithOtherErrorTypes)
{
    EXPECT_EQ(add_one(0).value(), 8);
    auto failed = add_one(5);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().code, 5);
}

TEST(Result, AssertOkYieldsTheValue)
{
    auto value = TARN_ASSERT_OK(parse_digit('7'));
    EXPECT_EQ(value, 7);
    TARN_ASSERT_OK(require_even(2));
}

namespace {

// A separate void function because `EXPECT_FATAL_FAILURE` cannot use local variables of the
// calling test, and a fatal assertion returns without a value.
void assert_chained_failure()
{
    auto source = Error("disk is full");
    auto failing = [&]() -> Result<int> { return Error("fail to save `a.txt`", source); };
    [[maybe_unused]] auto value = TARN_ASSERT_OK(failing());
}

} // namespace

TEST(Result, AssertOkFailsWithTheErrorChain)
{
    // Looks for this text within the failure message; the outer error comes first, then its
    // source.
    EXPECT_FATAL_FAILURE(assert_chained_failure(), "fail to save `a.txt` <- disk is full");
}
