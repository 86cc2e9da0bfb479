/*
 * Checks hex digit values in both cases, and that characters bordering each range, NUL and a
 * non-ASCII byte give -1.
 */
#include <platform/base/text/hex.hpp>

#include <gtest/gtest.h>

namespace {

TEST(HexDigit, ValuesAndTheNeighboursOfEachRange)
{
    struct Case {
        char character;
        int value;
    };
    Case const cases[] = {
        { '0', 0 },
        { '9', 9 },
        { 'a', 10 },
        { 'f', 15 },
        { 'A', 10 },
        { 'F', 15 },
        // The characters just outside each range.
        { '/', -1 },
        { ':', -1 },
        { '`', -1 },
        { 'g', -1 },
        { '@', -1 },
        { 'G', -1 },
        { '\0', -1 },
        { '\xC3', -1 },
    };
    for (auto const& c : cases) {
        // Going through unsigned char traces '\xC3' as 195, even where char is signed.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.character)));
        EXPECT_EQ(platform::base::text::hex_digit_value(c.character), c.value);
    }
}

} // namespace
