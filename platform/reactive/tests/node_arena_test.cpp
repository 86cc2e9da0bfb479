#include "platform/reactive/node_arena.hpp"

#include "platform/reactive/runtime.hpp"
#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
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

    // A slot comes from the arena of the render under way, else from the thread's own; it goes back to the arena
    // that gave it whichever arena is current then, and sizes past the largest slot go to the allocator.
    TEST(NodeArenaTest, AllocatorsTakeTheArenaOfTheRenderUnderWayAndGiveBackToTheirOwn)
    {
        using Attributes = std::vector<Attribute, detail::ArenaAllocator<Attribute>>;
        auto const attribute = Attribute { "class", std::string("row"), std::nullopt, false };
        auto* outer = detail::NodeArena::make();
        auto* inner = detail::NodeArena::make();
        Attributes outside { attribute };
        EXPECT_EQ(&detail::NodeArena::of(outside.data()), &detail::node_arena_here());
        {
            detail::NodeArenaScope rendering(outer);
            EXPECT_EQ(&detail::node_arena_here(), outer);
            Attributes attributes { attribute };
            EXPECT_EQ(&detail::NodeArena::of(attributes.data()), outer);
            EXPECT_EQ(outer->live(), 1U);
            {
                detail::NodeArenaScope nested(inner);
                auto copy = attributes;
                EXPECT_EQ(&detail::NodeArena::of(copy.data()), inner);
                EXPECT_EQ(inner->live(), 1U);
                // Given back to the render's arena, and the one from outside renders to the thread's, while another
                // is current.
                attributes = Attributes();
                EXPECT_EQ(outer->live(), 0U);
                auto& thread_arena = detail::NodeArena::of(outside.data());
                auto const thread_live = thread_arena.live();
                outside = Attributes();
                EXPECT_EQ(thread_arena.live(), thread_live - 1);
                EXPECT_EQ(inner->live(), 1U);
            }
            EXPECT_EQ(inner->live(), 0U);
            EXPECT_EQ(detail::current_node_arena(), outer);
            std::vector<char, detail::ArenaAllocator<char>> large(detail::NodeArena::largest + 1);
            EXPECT_EQ(outer->live(), 0U);
        }
        EXPECT_EQ(detail::current_node_arena(), nullptr);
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

    // Nodes made outside renders lie in their thread's own arena: freed on another thread they come back at that
    // thread's next slot, and those of a thread that has ended go whenever they are let go, on any thread (the
    // sanitizers see any slot lost or freed twice, and an arena left behind).
    TEST(NodeArenaTest, NodesMadeOutsideRendersGoBackToTheirThreadsArenaFromAnyThread)
    {
        auto make_row = [](std::string const& label) {
            return Element("tr")
                .attribute("class", std::string("row"))
                .child(Element("td").child(Node::text(label)).build())
                .key("a key longer than its word")
                .build();
        };
        // The slots of a row's two elements.
        auto slots = [](Node const& row) {
            return std::set<void const*> { &row.data(), &row.data().children().front().data() };
        };
        Node here = make_row("here");
        auto const slots_here = slots(here);
        EXPECT_EQ(&detail::NodeArena::of(const_cast<detail::NodeData*>(&here.data())), &detail::node_arena_here());
        std::thread([node = std::move(here)]() mutable { node = Node(); }).join();
        // Freed elsewhere, the slots wait for this thread's next one, and are the first handed out again.
        Node again = make_row("again");
        EXPECT_EQ(slots(again), slots_here);

        std::vector<Node> from_ended;
        std::thread([&] {
            for (int i = 0; i < 100; ++i)
                from_ended.push_back(make_row(std::to_string(i)));
        }).join();
        ASSERT_EQ(from_ended.size(), 100U);
        EXPECT_EQ(text_of(from_ended[42]), "42");
        EXPECT_EQ(from_ended[42].data().attributes().front().name, "class");
        from_ended.erase(from_ended.begin(), from_ended.begin() + 50);
        std::thread([nodes = std::move(from_ended)]() mutable { nodes.clear(); }).join();
        EXPECT_EQ(text_of(again), "again");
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
