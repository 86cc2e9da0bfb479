#include "platform/reactive/id_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace platform::reactive::detail {
namespace {

    struct Entry {
        std::uint64_t id = 0;
    };

    struct EntryId {
        static std::uint64_t id(Entry const& entry) { return entry.id; }
    };

    using Table = IdTable<Entry, EntryId>;

    // Every id of `universe` is looked up in the table and in the reference map: both agree on presence and node.
    void expect_same(Table const& table, std::map<std::uint64_t, Entry*> const& reference,
        std::vector<std::uint64_t> const& universe)
    {
        ASSERT_EQ(table.size(), reference.size());
        for (auto id : universe) {
            auto found = reference.find(id);
            EXPECT_EQ(table.find(id), found == reference.end() ? nullptr : found->second) << "id " << id;
        }
    }

    TEST(IdTableTest, AgreesWithAMapThroughInsertsReplacementsAndErases)
    {
        // Sequential ids (as the runtime hands them out), ids near the largest one and ids that share their low bits.
        // The table stays up to three quarters full, so probe runs form, wrap around the array's end and are cut in
        // the middle by erases.
        struct Case {
            char const* name;
            std::vector<std::uint64_t> universe;
        };
        std::vector<Case> cases;
        {
            Case sequential { "sequential from 0", {} };
            for (std::uint64_t id = 0; id < 3000; ++id)
                sequential.universe.push_back(id);
            cases.push_back(std::move(sequential));
        }
        {
            // Ids that differ only in their high bits and their lowest ones, as counters of different runtimes would.
            Case wrapping { "sharing their low bits", {} };
            for (std::uint64_t high = 1; high <= 150; ++high) {
                for (std::uint64_t low = 0; low < 4; ++low) {
                    wrapping.universe.push_back(high << 16 | (0xFFFF - low));
                    wrapping.universe.push_back(high << 16 | low);
                }
            }
            cases.push_back(std::move(wrapping));
        }
        {
            Case wide { "near the largest ids", {} };
            for (std::uint64_t id = 0; id < 700; ++id)
                wide.universe.push_back(~std::uint64_t { 0 } - 1 - id * 977);
            cases.push_back(std::move(wide));
        }

        for (auto const& each : cases) {
            SCOPED_TRACE(each.name);
            // Two entries for each id: setting the other one replaces the node under the id.
            std::vector<Entry> entries;
            for (auto id : each.universe) {
                entries.push_back({ id });
                entries.push_back({ id });
            }
            Table table;
            std::map<std::uint64_t, Entry*> reference;
            std::mt19937 random(58);
            std::uniform_int_distribution<std::size_t> pick(0, each.universe.size() - 1);
            for (int step = 0; step < 20000; ++step) {
                auto const index = pick(random);
                auto const id = each.universe[index];
                // Two thirds sets (a new node, or a replacement of a present one), one third erases. Every
                // other node under an id not held comes through `add`.
                if (random() % 3 != 0) {
                    auto* node = &entries[index * 2 + static_cast<std::size_t>(step % 2)];
                    if (step % 2 == 0 && !reference.contains(id))
                        table.add(node);
                    else
                        table.set(node);
                    reference[id] = node;
                } else {
                    table.erase(id);
                    reference.erase(id);
                }
                if (step % 997 == 0)
                    expect_same(table, reference, each.universe);
                // Room made now and then, as a long list's first row does: for fewer ids than present (nothing
                // to do), and for many more.
                if (step % 5003 == 0) {
                    table.reserve(table.size() / 2);
                    table.reserve(table.size() + each.universe.size() * static_cast<std::size_t>(step % 3));
                    expect_same(table, reference, each.universe);
                }
            }
            expect_same(table, reference, each.universe);
            // Emptied again, in an order unlike the one they came in.
            for (auto it = reference.rbegin(); it != reference.rend(); ++it)
                table.erase(it->first);
            reference.clear();
            expect_same(table, reference, each.universe);
        }
    }

    TEST(IdTableTest, AnEmptyTableAndAbsentIdsFindNothing)
    {
        Table table;
        EXPECT_EQ(table.find(0), nullptr);
        table.reserve(0);
        EXPECT_EQ(table.find(0), nullptr);
        table.erase(5);
        EXPECT_EQ(table.size(), 0u);

        // The largest id is an id like any other.
        Entry first { 0 };
        Entry last { ~std::uint64_t { 0 } };
        table.set(&first);
        table.set(&last);
        table.erase(1);
        EXPECT_EQ(table.find(0), &first);
        EXPECT_EQ(table.find(~std::uint64_t { 0 }), &last);
        EXPECT_EQ(table.find(1), nullptr);
        EXPECT_TRUE(table.contains(0));
        EXPECT_EQ(table.size(), 2u);

        // Cleared, it finds nothing and takes nodes again.
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.find(0), nullptr);
        EXPECT_EQ(table.find(~std::uint64_t { 0 }), nullptr);
        table.set(&last);
        EXPECT_EQ(table.find(~std::uint64_t { 0 }), &last);
        EXPECT_EQ(table.size(), 1u);
    }

} // namespace
} // namespace platform::reactive::detail
