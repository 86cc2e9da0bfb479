#include <tarn_core/uuid.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using tarn_core::uuid::Uuid;

TEST(Uuid, VersionSevenIdentifiersStrictlyIncrease)
{
    auto const before
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    std::vector<Uuid> identifiers;
    identifiers.reserve(10'000);
    for (int index = 0; index < 10'000; ++index)
        identifiers.push_back(Uuid::now_v7());
    for (std::size_t index = 0; index < identifiers.size(); ++index) {
        auto const& bytes = identifiers[index].bytes();
        ASSERT_EQ(identifiers[index].version(), 7u) << identifiers[index].to_string();
        ASSERT_EQ(bytes[8] >> 6, 0b10) << identifiers[index].to_string(); // variant 10
        if (index > 0) {
            ASSERT_LT(identifiers[index - 1], identifiers[index]) << index;
            ASSERT_LT(identifiers[index - 1].to_string(), identifiers[index].to_string()) << index;
        }
    }
    // The leading 48 bits are the Unix time in milliseconds.
    std::uint64_t milliseconds = 0;
    for (std::size_t index = 0; index < 6; ++index)
        milliseconds = (milliseconds << 8) | identifiers.front().bytes()[index];
    EXPECT_GE(milliseconds, static_cast<std::uint64_t>(before));
}

TEST(Uuid, IncreasesAcrossThreads)
{
    std::vector<Uuid> first(2'000);
    std::vector<Uuid> second(2'000);
    std::thread worker([&] {
        for (auto& identifier : second)
            identifier = Uuid::now_v7();
    });
    for (auto& identifier : first)
        identifier = Uuid::now_v7();
    worker.join();
    std::vector<Uuid> all(first);
    all.insert(all.end(), second.begin(), second.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()); // no identifier twice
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
        EXPECT_EQ(parsed.to_string(), expected);
    }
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
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().message(), "invalid UUID `" + std::string(text) + "`");
    }
}
