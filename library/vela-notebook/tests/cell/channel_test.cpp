/*
 * Tests the channel that carries cell messages with their outputs. It is reached through free
 * functions rather than an object, so the tests share it with whatever else in the process sends;
 * for that reason they collect by cell ids of their own. One test checks loss and order under many
 * senders, the other that returned items go ahead of those already waiting.
 */
#include "support/channel.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>
#include <vector>
#include <vela_notebook/cell/channel.hpp>

namespace vela_notebook::cell {
namespace {

    // 64 senders of 100 items each fill the channel far past its capacity while one drain takes items out; every
    // item arrives exactly once and each sender's items stay in the order sent.
    TEST(CellMessageChannel, ManySendersLoseNothingAndKeepTheirOrder)
    {
        constexpr int sender_count = 64;
        constexpr int items_per_sender = 100;
        std::vector<tarn_core::uuid::Uuid> senders;
        for (int index = 0; index < sender_count; ++index)
            senders.push_back(tarn_core::uuid::Uuid::now_v7());
        std::set<tarn_core::uuid::Uuid> const ids(senders.begin(), senders.end());

        std::vector<std::jthread> threads;
        for (auto const& id : senders) {
            threads.emplace_back([id] {
                for (int sequence = 0; sequence < items_per_sender; ++sequence) {
                    auto message = CellMessage::prepare(id);
                    Output output;
                    output.data = value::Value(sequence);
                    ASSERT_FALSE(send_cell_message({ std::move(message), std::move(output) }).is_error());
                }
            });
        }
        // The drain starts while the senders may still be running, since the channel cannot hold
        // all 6400 items at once.
        auto const items = testing::collect_cell_messages(ids, sender_count * items_per_sender);
        // Destroying a `jthread` joins it, so every sender has ended before the leftovers are
        // checked below.
        threads.clear();

        ASSERT_EQ(items.size(), static_cast<std::size_t>(sender_count * items_per_sender));
        std::map<tarn_core::uuid::Uuid, std::int64_t> next;
        for (auto const& item : items) {
            auto const sequence = item.output.value()->as_integer();
            // A missing key starts at 0, so each sender's items must read 0, 1, 2 and so on up to
            // 99; a lost, repeated or swapped item breaks the run.
            EXPECT_EQ(sequence, next[item.message.cell_id]);
            next[item.message.cell_id] = sequence + 1;
        }
        for (auto const& id : senders)
            EXPECT_EQ(next[id], items_per_sender);
        // Anything left with one of these ids would be a duplicate, as all expected items were
        // collected. Items of other senders are put back afterwards.
        auto rest = take_cell_messages();
        EXPECT_TRUE(std::none_of(
            rest.begin(), rest.end(), [&](auto const& item) { return ids.contains(item.message.cell_id); }));
        return_cell_messages(std::move(rest));
    }

    TEST(CellMessageChannel, ReturnedItemsComeBackFirstAndInOrder)
    {
        auto const first = tarn_core::uuid::Uuid::now_v7();
        auto const second = tarn_core::uuid::Uuid::now_v7();
        ASSERT_FALSE(send_cell_message({ CellMessage::prepare(first), Output {} }).is_error());
        ASSERT_FALSE(send_cell_message({ CellMessage::prepare(second), Output {} }).is_error());
        auto taken = testing::collect_cell_messages({ first, second }, 2);
        ASSERT_EQ(taken.size(), 2U);
        auto const third = tarn_core::uuid::Uuid::now_v7();
        ASSERT_FALSE(send_cell_message({ CellMessage::prepare(third), Output {} }).is_error());
        // The third item has already been sent here, so the order checked below shows that
        // returned items go in front of it, not behind.
        return_cell_messages(std::move(taken));

        auto const again = testing::collect_cell_messages({ first, second, third }, 3);
        ASSERT_EQ(again.size(), 3U);
        EXPECT_EQ(again[0].message.cell_id, first);
        EXPECT_EQ(again[1].message.cell_id, second);
        EXPECT_EQ(again[2].message.cell_id, third);
    }

} // namespace
} // namespace vela_notebook::cell
