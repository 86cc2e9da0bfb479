/*
 * Checks three sides of Uuid. Identifiers from now_v7 must strictly increase within a thread and
 * not repeat between two threads; comparison must follow the unsigned bytes from first to last;
 * and parse must read the hyphenated, plain and braced forms and refuse others with a message that
 * quotes the input. The order matters to the first part as well, which compares identifiers both
 * as values and as text.
 */
#include <tarn_core/uuid.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using tarn_core::uuid::Uuid;

TEST(Uuid, VersionSevenIdentifiersStrictlyIncrease)
{
    // Read before the first identifier is made, so it is a lower bound for the time stored in it.
    auto const before
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    std::vector<Uuid> identifiers;
    identifiers.reserve(10'000);
    // A tight loop can make many identifiers within one millisecond, so the time bits alone would
    // not keep them in strict order.
    for (int index = 0; index < 10'000; ++index)
        identifiers.push_back(Uuid::now_v7());
    for (std::size_t index = 0; index < identifiers.size(); ++index) {
        auto const& bytes = identifiers[index].bytes();
        ASSERT_EQ(identifiers[index].version(), 7u) << identifiers[index].to_string();
        // The shift leaves the top two bits, so bytes 0x80 to 0xbf pass.
        ASSERT_EQ(bytes[8] >> 6, 0b10) << identifiers[index].to_string(); // variant 10
        if (index > 0) {
            ASSERT_LT(identifiers[index - 1], identifiers[index]) << index;
            // Text must sort like the bytes. Lowercase hexadecimal does so, because in ASCII the
            // digits come before the letters and the hyphens stand at fixed places.
            ASSERT_LT(identifiers[index - 1].to_string(), identifiers[index].to_string()) << index;
        }
    }
    // The leading 48 bits are the Unix time in milliseconds.
    std::uint64_t milliseconds = 0;
    // The most significant byte comes first: 0x01 followed by 0x8f gives 0x018f.
    for (std::size_t index = 0; index < 6; ++index)
        milliseconds = (milliseconds << 8) | identifiers.front().bytes()[index];
    EXPECT_GE(milliseconds, static_cast<std::uint64_t>(before));
}

TEST(Uuid, IncreasesAcrossThreads)
{
    // Both vectors have their full size before the thread starts, and each thread writes to its
    // own, so the only thing they share is the generator.
    std::vector<Uuid> first(2'000);
    std::vector<Uuid> second(2'000);
    std::thread worker([&] {
        for (auto& identifier : second)
            identifier = Uuid::now_v7();
    });
    for (auto& identifier : first)
        identifier = Uuid::now_v7();
    // `second` may be read only once the worker has ended.
    worker.join();
    std::vector<Uuid> all(first);
    all.insert(all.end(), second.begin(), second.end());
    // Sorting puts equal identifiers side by side, where adjacent_find sees any repeat among the
    // 4,000.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()); // no identifier twice
}

TEST(Uuid, OrdersByteByByte)
{
    // Each case changes a few bytes of a base identifier; the order must be that of the bytes read as unsigned
    // numbers from the first, whichever of the two halves they sit in.
    struct Case {
        std::string_view name;
        // Pairs of a byte position and the value put there.
        std::vector<std::pair<std::size_t, std::uint8_t>> left;
        std::vector<std::pair<std::size_t, std::uint8_t>> right;
    };
    // 0x7f against 0x80 exposes a signed comparison, which would take 0x80 as negative and put it
    // first. The rows with two changes expose a wrong byte order: read with the least significant
    // byte first, 0x01 0xff would be 0xff01 and wrongly exceed 0x02 0x00. Positions 7 and 8 lie on
    // either side of the border between the halves.
    Case const cases[] = {
        { "equal", {}, {} },
        { "the first byte", { { 0, 0x01 } }, { { 0, 0x02 } } },
        { "the last byte", { { 15, 0x01 } }, { { 15, 0x02 } } },
        { "0x7f before 0x80 at the first byte", { { 0, 0x7f } }, { { 0, 0x80 } } },
        { "0x7f before 0x80 at the eighth byte", { { 7, 0x7f } }, { { 7, 0x80 } } },
        { "0x7f before 0x80 at the ninth byte", { { 8, 0x7f } }, { { 8, 0x80 } } },
        { "0x7f before 0x80 at the last byte", { { 15, 0x7f } }, { { 15, 0x80 } } },
        { "0x00 before 0xff", { { 3, 0x00 } }, { { 3, 0xff } } },
        { "an earlier byte outweighs later ones", { { 2, 0x01 }, { 3, 0xff } }, { { 2, 0x02 }, { 3, 0x00 } } },
        { "the first half outweighs the second", { { 7, 0x01 }, { 8, 0xff } }, { { 7, 0x02 }, { 8, 0x00 } } },
        { "the first byte outweighs the eighth", { { 0, 0x01 }, { 7, 0xff } }, { { 0, 0x02 }, { 7, 0x00 } } },
    };
    // The base bytes run from 0x40 to 0x4f, and no row sets a byte to its base value, so different
    // change lists give different identifiers.
    auto const make = [](std::vector<std::pair<std::size_t, std::uint8_t>> const& changes) {
        Uuid::Bytes bytes {};
        for (std::size_t index = 0; index < bytes.size(); ++index)
            bytes[index] = static_cast<std::uint8_t>(0x40 + index);
        for (auto const& [index, value] : changes)
            bytes[index] = value;
        return Uuid(bytes);
    };
    // The reference order, worked out from the bytes without using the comparison of Uuid itself.
    auto const byte_order = [](Uuid const& left, Uuid const& right) {
        return std::lexicographical_compare_three_way(
            left.bytes().begin(), left.bytes().end(), right.bytes().begin(), right.bytes().end());
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const left = make(c.left);
        auto const right = make(c.right);
        EXPECT_EQ(left <=> right, byte_order(left, right));
        EXPECT_EQ(right <=> left, byte_order(right, left));
        // Comparing the change lists is enough here, since lists that differ make identifiers that
        // differ.
        EXPECT_EQ(left == right, c.left == c.right);
        if (c.left != c.right) {
            EXPECT_LT(left, right);
        }
    }
    // Sorted, identifiers come in the order of their bytes.
    std::vector<Uuid> identifiers;
    for (auto const& c : cases) {
        identifiers.push_back(make(c.left));
        identifiers.push_back(make(c.right));
    }
    std::sort(identifiers.begin(), identifiers.end());
    // Compares bytes rather than Uuid values; otherwise a wrong operator would both sort the list
    // and approve it.
    EXPECT_TRUE(std::is_sorted(identifiers.begin(), identifiers.end(),
        [](Uuid const& left, Uuid const& right) { return left.bytes() < right.bytes(); }));
}

TEST(Uuid, ReadsTheStandardTextForms)
{
    std::string_view const expected = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    std::string_view const forms[] = {
        "67e55044-10b1-426f-9247-bb680e5fe0c8",
        "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "{67e5504410b1426f9247bb680e5fe0c8}",
    };
    for (auto const form : forms) {
        SCOPED_TRACE(form);
        auto const parsed = TARN_ASSERT_OK(Uuid::parse(form));
        // Whatever the form read, the text written is lowercase with hyphens and without braces.
        EXPECT_EQ(parsed.to_string(), expected);
    }
    // The `urn:uuid:` form is refused here, although the `uuid` format of validate_format accepts
    // it.
    std::string_view const invalid[] = {
        "",
        "67e55044-10b1-426f-9247-bb680e5fe0c", // one digit short
        "67e55044-10b1-426f-9247-bb680e5fe0c80", // one too many
        "67e55044+10b1-426f-9247-bb680e5fe0c8", // wrong separator
        "67e5504-410b1-426f-9247-bb680e5fe0c8", // hyphen in the wrong place
        "g7e55044-10b1-426f-9247-bb680e5fe0c8", // not hexadecimal
        "{67e55044-10b1-426f-9247-bb680e5fe0c8", // unclosed brace
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
    };
    for (auto const text : invalid) {
        SCOPED_TRACE(text);
        auto const parsed = Uuid::parse(text);
        // The error may be read only when there is one, so the test stops here if the text was
        // accepted.
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().message(), "invalid UUID `" + std::string(text) + "`");
    }
}
