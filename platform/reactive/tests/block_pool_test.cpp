#include "platform/reactive/block_pool.hpp"

#include "platform/reactive/runtime.hpp"
#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace platform::reactive::detail {
namespace {

    std::uintptr_t address(void* slot)
    {
        return reinterpret_cast<std::uintptr_t>(slot);
    }

    // Slots come in the order they are asked for, one after another, each in a block of its own pool; a freed slot is
    // handed out again before any fresh one, and a block is given back once it holds nothing (unless it is the one
    // being filled).
    TEST(BlockPoolTest, HandsOutSlotsInOrderAndReusesFreedOnesFirst)
    {
        struct Case {
            char const* name;
            std::size_t object_size;
            std::size_t alignment;
            std::size_t slot_size;
        };
        Case const cases[] = {
            { "a size the alignment divides", 96, 16, 96 },
            { "a size rounded up to the alignment", 88, 16, 96 },
            { "a size a smaller alignment divides", 88, 8, 88 },
            { "a size and an alignment smaller than a pointer's", 1, 1, sizeof(void*) },
        };
        for (auto const& each : cases) {
            SCOPED_TRACE(each.name);
            BlockPool pool(each.object_size, each.alignment);
            auto const per_block = pool.slots_per_block();
            ASSERT_GT(per_block, 2U);
            std::vector<void*> slots;
            for (std::size_t i = 0; i < per_block * 3 + 1; ++i)
                slots.push_back(pool.allocate());
            EXPECT_EQ(pool.live(), slots.size());
            EXPECT_EQ(pool.block_count(), 4U);
            for (std::size_t i = 0; i < slots.size(); ++i) {
                EXPECT_EQ(&BlockPool::owner_of(slots[i]), &pool);
                EXPECT_EQ(address(slots[i]) % std::max(each.alignment, alignof(void*)), 0U);
                // Within a block, each slot right after the one before.
                if (i % per_block != 0) {
                    EXPECT_EQ(address(slots[i]) - address(slots[i - 1]), each.slot_size) << i;
                }
            }

            // Freed slots of the block being filled come back first, the last freed first.
            auto* last = slots.back();
            pool.deallocate(last);
            EXPECT_EQ(pool.allocate(), last);

            // Emptying a full block gives it back; a partly emptied one lends its slots once the filled block is full.
            for (std::size_t i = 0; i < per_block; ++i)
                pool.deallocate(slots[i]);
            EXPECT_EQ(pool.block_count(), 3U);
            pool.deallocate(slots[per_block + 5]);
            std::vector<void*> more;
            for (std::size_t i = 0; i < per_block - 1; ++i)
                more.push_back(pool.allocate());
            EXPECT_EQ(pool.block_count(), 3U);
            auto* lent = pool.allocate();
            EXPECT_EQ(lent, slots[per_block + 5]);
            EXPECT_EQ(pool.block_count(), 3U);

            pool.deallocate(lent);
            for (auto* slot : more)
                pool.deallocate(slot);
            for (std::size_t i = per_block; i < slots.size(); ++i) {
                if (i != per_block + 5)
                    pool.deallocate(slots[i]);
            }
            EXPECT_EQ(pool.live(), 0U);
            // Only the block being filled stays.
            EXPECT_EQ(pool.block_count(), 1U);
        }
    }

    // Random allocations and frees never hand out a slot twice, and every slot lies in a block of the pool, whether
    // the pool keeps empty blocks or not.
    TEST(BlockPoolTest, NeverHandsOutALiveSlotThroughRandomUse)
    {
        for (std::size_t spare : { std::size_t { 0 }, std::size_t { 3 } }) {
            SCOPED_TRACE(spare);
            BlockPool pool(40, 8, PoolChurn { .spare_blocks = spare, .recent_slots = spare });
            std::mt19937 random(58);
            std::vector<void*> live;
            std::set<void*> held;
            for (int step = 0; step < 50000; ++step) {
                bool const allocate = live.empty() || random() % 5 < (step < 25000 ? 3U : 1U);
                if (allocate) {
                    auto* slot = pool.allocate();
                    ASSERT_TRUE(held.insert(slot).second) << "slot handed out twice at step " << step;
                    ASSERT_EQ(&BlockPool::owner_of(slot), &pool);
                    live.push_back(slot);
                } else {
                    auto const index = random() % live.size();
                    std::swap(live[index], live.back());
                    held.erase(live.back());
                    pool.deallocate(live.back());
                    live.pop_back();
                }
                ASSERT_EQ(pool.live(), live.size());
            }
            for (auto* slot : live)
                pool.deallocate(slot);
            EXPECT_EQ(pool.live(), 0U);
            EXPECT_LE(pool.block_count(), 1U);
            EXPECT_LE(pool.spare_count(), spare);
        }
    }

    // A pool asked to keep empty blocks keeps that many and gives back the rest; it fills a kept block again from its
    // start, slot after slot, before it asks for a new one.
    TEST(BlockPoolTest, KeepsTheEmptyBlocksItIsAskedToAndFillsThemAgainFromTheirStart)
    {
        BlockPool pool(64, 16, PoolChurn { .spare_blocks = 2 });
        auto const per_block = pool.slots_per_block();
        std::vector<void*> slots;
        for (std::size_t i = 0; i < per_block * 4 + 1; ++i)
            slots.push_back(pool.allocate());
        std::set<void*> const block_starts { slots[0], slots[per_block], slots[2 * per_block], slots[3 * per_block] };
        for (auto* slot : slots)
            pool.deallocate(slot);
        EXPECT_EQ(pool.block_count(), 1U);
        EXPECT_EQ(pool.spare_count(), 2U);

        std::vector<void*> again;
        for (std::size_t i = 0; i < per_block; ++i)
            again.push_back(pool.allocate());
        for (int kept = 0; kept < 2; ++kept) {
            void* first = pool.allocate();
            EXPECT_TRUE(block_starts.contains(first));
            again.push_back(first);
            for (std::size_t i = 1; i < per_block; ++i) {
                again.push_back(pool.allocate());
                EXPECT_EQ(address(again.back()) - address(first), i * 64);
            }
        }
        EXPECT_EQ(pool.spare_count(), 0U);
        EXPECT_EQ(pool.block_count(), 3U);
        for (auto* slot : again)
            pool.deallocate(slot);
        EXPECT_EQ(pool.live(), 0U);
    }

    struct CounterProps {
        std::string label;
        bool operator==(CounterProps const&) const = default;
    };

    Node Counter(Scope& scope, CounterProps const& props)
    {
        auto count = scope.use_signal(0);
        return Element("div")
            .attribute("class", props.label)
            .child(Element("button")
                       .on(EventType::Click, [count](Event&) mutable { count.update([](int& value) { ++value; }); })
                       .child(Node::text(props.label + ":" + std::to_string(count.read())))
                       .build())
            .child(Element("input")
                       .attribute("value", props.label, Volatile::Yes)
                       .on(EventType::Input, [](Event&) {})
                       .build())
            .build();
    }

    struct CountersProps {
        Signal<std::vector<std::string>> labels;
        bool operator==(CountersProps const&) const = default;
    };

    Node Counters(Scope&, CountersProps const& props)
    {
        Element list("section");
        for (auto const& label : props.labels.read())
            list.child(component(Counter, CounterProps { label }, label));
        return list.build();
    }

    // Mounted nodes live in the runtime's pool, and the nodes of a row mounted right after another was removed take
    // the removed row's slots. The new row has nothing of the old one: its own state from its initial value, its own
    // listeners and element ids, no typing of the old row's input; the old row's ids reach nobody.
    TEST(MountedNodeReuse, ARowMountedInTheSlotsOfARemovedOneStartsAfresh)
    {
        Signal<std::vector<std::string>> labels(std::vector<std::string> { "a", "b" });
        TestPage page(component(Counters, CountersProps { labels }));
        ASSERT_NE(page.query(".a button"), nullptr);
        page.page().click(*page.query(".a button"));
        page.page().click(*page.query(".a button"));
        page.page().type_text(*page.query(".a input"), "typed");
        EXPECT_EQ(page.render_to_html(),
            R"(<section><div class="a"><button>a:2</button><input value="a"></div>)"
            R"(<div class="b"><button>b:0</button><input value="b"></div></section>)");
        auto const old_button = page.query(".a button")->id;
        auto const old_input = page.query(".a input")->id;

        labels.set({ "b", "c" });
        EXPECT_EQ(page.render_to_html(),
            R"(<section><div class="b"><button>b:0</button><input value="b"></div>)"
            R"(<div class="c"><button>c:0</button><input value="c"></div></section>)");
        auto* button = page.query(".c button");
        auto* input = page.query(".c input");
        ASSERT_NE(button, nullptr);
        ASSERT_NE(input, nullptr);
        EXPECT_NE(button->id, old_button);
        EXPECT_NE(input->id, old_input);
        EXPECT_EQ(input->value(), "c");
        page.page().click(*button);
        EXPECT_EQ(page.render_to_html(),
            R"(<section><div class="b"><button>b:0</button><input value="b"></div>)"
            R"(<div class="c"><button>c:1</button><input value="c"></div></section>)");

        auto const dropped = page.runtime().statistics().dropped_events;
        page.runtime().receive(
            R"({"type":"event","name":"click","id":)" + std::to_string(old_button) + R"(,"seq":0,"data":{}})");
        page.settle();
        EXPECT_EQ(page.runtime().statistics().dropped_events, dropped + 1);
        EXPECT_EQ(page.query(".c button")->text_content(), "c:1");
        EXPECT_TRUE(page.page().errors().empty());
    }

} // namespace
} // namespace platform::reactive::detail
