#include "platform/reactive/node_arena.hpp"

#include "platform/reactive/runtime.hpp"
#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace platform::reactive {
namespace {

    std::uintptr_t address(void* slot)
    {
        return reinterpret_cast<std::uintptr_t>(slot);
    }

    // Slots of one size class lie one after another, a freed one comes back first, and one freed on another thread
    // comes back only once the arena's own thread takes its next slot.
    TEST(NodeArenaTest, HandsOutSlotsBySizeAndTakesBackThoseFreedOnOtherThreads)
    {
        auto* arena = detail::NodeArena::make();
        void* first = arena->allocate(100);
        void* second = arena->allocate(112);
        void* small = arena->allocate(40);
        EXPECT_EQ(address(second) - address(first), 112U);
        EXPECT_EQ(address(first) % detail::NodeArena::step, 0U);
        EXPECT_NE(&detail::BlockPool::owner_of(first), &detail::BlockPool::owner_of(small));
        EXPECT_EQ(arena->live(), 3U);

        arena->deallocate(second);
        EXPECT_EQ(arena->allocate(97), second);

        std::thread([&] { arena->deallocate(first); }).join();
        EXPECT_EQ(arena->live(), 2U);
        void* next = arena->allocate(112);
        EXPECT_EQ(next, first);

        for (void* slot : { next, second, small })
            arena->deallocate(slot);
        EXPECT_EQ(arena->live(), 0U);
        arena->release();
    }

    // An allocator made in a render takes the render's arena, one made outside the plain allocator; a container
    // copied while another arena is current takes that one, and sizes past the largest slot go to the allocator.
    TEST(NodeArenaTest, AllocatorsTakeTheArenaOfTheRenderUnderWay)
    {
        EXPECT_EQ(detail::ArenaAllocator<int>().arena(), nullptr);
        auto* outer = detail::NodeArena::make();
        auto* inner = detail::NodeArena::make();
        {
            detail::NodeArenaScope rendering(outer);
            std::vector<Attribute, detail::ArenaAllocator<Attribute>> attributes;
            attributes.push_back(Attribute { "class", std::string("row"), std::nullopt, false });
            EXPECT_EQ(outer->live(), 1U);
            {
                detail::NodeArenaScope nested(inner);
                auto copy = attributes;
                EXPECT_EQ(copy.get_allocator().arena(), inner);
                EXPECT_EQ(inner->live(), 1U);
            }
            EXPECT_EQ(inner->live(), 0U);
            EXPECT_EQ(detail::current_node_arena(), outer);
            std::vector<char, detail::ArenaAllocator<char>> large(detail::NodeArena::largest + 1);
            EXPECT_EQ(outer->live(), 1U);
        }
        EXPECT_EQ(detail::current_node_arena(), nullptr);
        EXPECT_EQ(outer->live(), 0U);
        outer->release();
        inner->release();
    }

    // A component that hands every node it renders to the test as well: those nodes outlive the render that made
    // them, and may outlive the runtime.
    struct KeeperProps {
        Signal<std::string> label;
        std::shared_ptr<std::vector<Node>> kept;
        bool operator==(KeeperProps const&) const = default;
    };

    Node Keeper(Scope&, KeeperProps const& props)
    {
        auto node = Element("p")
                        .attribute("class", std::string("kept"))
                        .child(Node::text(props.label.read()))
                        .child(Element("em").child(Node::text("!")).build())
                        .build();
        props.kept->push_back(node);
        return node;
    }

    std::string text_of(Node const& node)
    {
        std::string text = node.data().text();
        for (auto const& child : node.data().children())
            text += text_of(child);
        return text;
    }

    TEST(NodeArenaTest, NodesOfARenderOutliveTheirRuntimeAndMayGoOnAnyThread)
    {
        for (bool elsewhere : { false, true }) {
            SCOPED_TRACE(elsewhere ? "let go on another thread" : "let go on the UI thread");
            auto kept = std::make_shared<std::vector<Node>>();
            {
                Signal<std::string> label(std::string("first"));
                TestPage page(component(Keeper, KeeperProps { .label = label, .kept = kept }));
                label.set("second");
                page.settle();
                EXPECT_EQ(page.page().html(), "<p class=\"kept\">second<em>!</em></p>");
            }
            ASSERT_EQ(kept->size(), 2U);
            EXPECT_EQ(text_of((*kept)[0]), "first!");
            EXPECT_EQ(text_of((*kept)[1]), "second!");
            EXPECT_EQ((*kept)[1].data().attributes().front().name, "class");
            if (elsewhere)
                std::thread([nodes = std::move(kept)]() mutable { nodes.reset(); }).join();
        }
    }

    // While the runtime goes on rendering, nodes let go on another thread return to its arena: a list whose rows
    // come and go renders rightly with slots taken back from both threads.
    TEST(NodeArenaTest, SlotsLetGoOnAnotherThreadServeLaterRenders)
    {
        auto kept = std::make_shared<std::vector<Node>>();
        Signal<std::string> label(std::string("0"));
        TestPage page(component(Keeper, KeeperProps { .label = label, .kept = kept }));
        for (int round = 1; round <= 50; ++round) {
            auto taken = std::make_shared<std::vector<Node>>(std::move(*kept));
            kept->clear();
            if (round % 2 == 0)
                std::thread([nodes = std::move(taken)]() mutable { nodes.reset(); }).join();
            label.set(std::to_string(round));
            page.settle();
            ASSERT_EQ(page.page().html(), "<p class=\"kept\">" + std::to_string(round) + "<em>!</em></p>");
        }
        EXPECT_TRUE(page.page().errors().empty());
    }

} // namespace
} // namespace platform::reactive
