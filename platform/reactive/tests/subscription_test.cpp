/*
 * Tests who is told of a signal's write, in what order, and when a reader stops being subscribed.
 * The first tests attach bare listeners with watch; these are told during the write itself, with
 * no flush, and note their numbers in a shared log that gives the order of telling. A subscription
 * ends when the reader clears its sources, when the reader is destroyed or when the signal is. The
 * later tests mount components and use subscriber counts together with render and computation
 * counters to check that removed rows and memos leave nothing behind.
 */
#include "platform/reactive/scope.hpp"
#include "platform/reactive/signal.hpp"
#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::reactive {
namespace {

    // Hears a source's writes and notes its number in a shared log; `on_heard` runs after, for tests that change
    // the subscriptions while a write is being told.
    class Listener final : public detail::Observer {
    public:
        // Keeps a reference to the log, so the vector must outlive the listener. The tests declare
        // the log first for that reason.
        Listener(int number, std::vector<int>& log)
            : m_number(number)
            , m_log(log)
        {
        }
        void on_source_changed() override
        {
            // The number is noted before the callback runs, so a listener's own entry precedes
            // anything its callback sets off.
            m_log.push_back(m_number);
            if (on_heard)
                on_heard();
        }
        std::function<void()> on_heard;

    private:
        int m_number;
        std::vector<int>& m_log;
    };

    // Gives the expected log: the numbers from 0 up to count, without the removed ones, in
    // ascending order. That matches the order of telling because the listeners subscribe by
    // ascending number.
    std::vector<int> numbers_except(int count, std::function<bool(int)> const& removed)
    {
        std::vector<int> kept;
        for (int i = 0; i < count; ++i) {
            if (!removed(i))
                kept.push_back(i);
        }
        return kept;
    }

    TEST(Subscriptions, ASourceWithManyReadersKeepsTellingTheRestInOrderAsSomeLeave)
    {
        struct Case {
            std::string_view name;
            int readers;
            std::function<bool(int)> removed;
        };
        // The cases thin out the subscriber list at different places. They leave 2000, 1, 500, 990
        // and 10 readers in turn, so removal at the front, at the end, throughout and not at all
        // are covered.
        Case const cases[] = {
            { "every third", 3000, [](int i) { return i % 3 == 0; } },
            { "all but the last", 500, [](int i) { return i != 499; } },
            { "the first half", 1000, [](int i) { return i < 500; } },
            { "the last ones", 1000, [](int i) { return i >= 990; } },
            { "none", 10, [](int) { return false; } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            Signal<int> value(0);
            std::vector<int> log;
            std::vector<std::unique_ptr<Listener>> listeners;
            for (int i = 0; i < c.readers; ++i) {
                // Each listener is allocated on its own so that its address stays the same while
                // the vector grows, since watch is given a reference to it.
                listeners.push_back(std::make_unique<Listener>(i, log));
                value.watch(*listeners.back());
            }
            // Half of the removed ones leave their sources, the others are destroyed.
            for (int i = 0; i < c.readers; ++i) {
                if (!c.removed(i))
                    continue;
                // An even-numbered listener stays alive but unsubscribed; an odd one is destroyed
                // and leaves a null slot. Neither may show up in the log afterwards.
                if (i % 2 == 0)
                    listeners[static_cast<std::size_t>(i)]->clear_sources();
                else
                    listeners[static_cast<std::size_t>(i)].reset();
            }
            auto const kept = numbers_except(c.readers, c.removed);
            EXPECT_EQ(value.subscriber_count(), kept.size());
            value.set(1);
            EXPECT_EQ(log, kept);
            log.clear();
            // A second write checks that telling the readers once did not disturb the list or its
            // order.
            value.set(2);
            EXPECT_EQ(log, kept);
        }
    }

    TEST(Subscriptions, ReadersLeavingOrComingWhileAWriteIsToldHearOnlyWhatFollows)
    {
        Signal<int> value(0);
        std::vector<int> log;
        std::vector<std::unique_ptr<Listener>> listeners;
        for (int i = 0; i < 8; ++i) {
            listeners.push_back(std::make_unique<Listener>(i, log));
            value.watch(*listeners.back());
        }
        Listener late(100, log);
        // The first reader removes two later ones (one leaves, one is destroyed) and brings a new one.
        listeners[0]->on_heard = [&] {
            listeners[3]->clear_sources();
            listeners[6].reset();
            value.watch(late);
        };
        value.set(1);
        // Listeners 3 and 6 were subscribed when the write began but are gone before their turn,
        // and the late one is not told of a write already under way.
        EXPECT_EQ(log, (std::vector<int> { 0, 1, 2, 4, 5, 7 }));
        // Without this the callback would change the subscriptions again during the second write,
        // which is meant only to record who is left.
        listeners[0]->on_heard = nullptr;
        log.clear();
        value.set(2);
        // The late listener now comes last, after those that subscribed before it. Eight readers
        // minus two plus one leaves seven.
        EXPECT_EQ(log, (std::vector<int> { 0, 1, 2, 4, 5, 7, 100 }));
        EXPECT_EQ(value.subscriber_count(), 7u);
    }

    TEST(Subscriptions, AReaderIsSubscribedOnceHoweverOftenItReadsAndMayComeBack)
    {
        // A reader of many sources, and a source of many readers: each list is searched from either side.
        std::vector<int> log;
        std::vector<Signal<int>> sources;
        for (int i = 0; i < 50; ++i)
            sources.emplace_back(i);
        std::vector<std::unique_ptr<Listener>> crowd;
        for (int i = 0; i < 200; ++i) {
            // Numbers from 1000 up keep the crowd apart from the single reader, number 7, in the
            // log.
            crowd.push_back(std::make_unique<Listener>(1000 + i, log));
            sources[0].watch(*crowd.back());
        }
        Listener reader(7, log);
        // Watching every source three times must still leave one subscription per source: 201 on
        // the first, with its crowd of 200, and 1 on each of the others.
        for (int round = 0; round < 3; ++round) {
            for (auto const& source : sources)
                source.watch(reader);
        }
        EXPECT_EQ(sources[0].subscriber_count(), 201u);
        for (std::size_t i = 1; i < sources.size(); ++i)
            EXPECT_EQ(sources[i].subscriber_count(), 1u);
        sources[10].set(1);
        EXPECT_EQ(log, std::vector<int> { 7 });

        // Ends the reader's subscriptions to all 50 sources at once, while the crowd on the first
        // source stays.
        reader.clear_sources();
        for (auto const& source : sources)
            EXPECT_EQ(source.subscriber_count(), source == sources[0] ? 200u : 0u);
        // Coming back counts as a new subscription, so the reader is told after the whole crowd
        // and its 7 stands last in the log.
        sources[0].watch(reader);
        log.clear();
        sources[0].set(1);
        // An assertion that stops the test, because front and back below must not be called on an
        // empty log.
        ASSERT_EQ(log.size(), 201u);
        EXPECT_EQ(log.front(), 1000);
        EXPECT_EQ(log.back(), 7);
    }

    TEST(Subscriptions, ASourceGoneBeforeItsReaderLeavesTheReaderFree)
    {
        std::vector<int> log;
        Listener reader(1, log);
        {
            // Destroyed at the end of this block while the reader still watches it. The reader
            // must forget it, or the later clear_sources would reach for a signal that no longer
            // exists.
            Signal<int> gone(0);
            gone.watch(reader);
        }
        Signal<int> kept(0);
        kept.watch(reader);
        kept.set(1);
        EXPECT_EQ(log, std::vector<int> { 1 });
        reader.clear_sources();
        EXPECT_EQ(kept.subscriber_count(), 0u);
    }

    // Rows that each read the shared value; the list shows the first `shown` of them.
    struct ValueRowProps {
        Signal<int> value;
        int number = 0;
        int* renders = nullptr;
        bool operator==(ValueRowProps const&) const = default;
    };

    Node ValueRow(Scope&, ValueRowProps const& props)
    {
        ++*props.renders;
        return Element("li")
            .child(Node::text(std::to_string(props.number) + "=" + std::to_string(props.value.read())))
            .build();
    }

    struct ValueListProps {
        Signal<int> value;
        Signal<int> shown;
        int* renders = nullptr;
        bool operator==(ValueListProps const&) const = default;
    };

    Node ValueList(Scope&, ValueListProps const& props)
    {
        Element list("ul");
        // The condition reads the signal even when it is 0, so the list always subscribes to it.
        // The list never reads the value, so a write to the value alone renders rows and not the
        // list.
        for (int i = 0; i < props.shown.read(); ++i) {
            list.child(component(ValueRow,
                ValueRowProps { .value = props.value, .number = i, .renders = props.renders }, std::to_string(i)));
        }
        return list.build();
    }

    TEST(Subscriptions, RowsRemovedInTheFlushThatWritesTheirValueNeitherRenderNorStaySubscribed)
    {
        Signal<int> value(0);
        Signal<int> shown(6);
        int renders = 0;
        TestPage page(component(ValueList, ValueListProps { .value = value, .shown = shown, .renders = &renders }));
        EXPECT_EQ(value.subscriber_count(), 6u);
        // Drops the six renders of the mount, so the next check counts only the flush.
        renders = 0;
        // Both writes before one flush: the list drops four rows while the value they read changes.
        value.set(1);
        shown.set(2);
        EXPECT_EQ(page.render_to_html(), "<ul><li>0=1</li><li>1=1</li></ul>");
        // All six rows were due to render because of the new value, but four are removed in the
        // same flush and must not run. The two that stay render once each, although their parent
        // rendered too.
        EXPECT_EQ(renders, 2);
        EXPECT_EQ(value.subscriber_count(), 2u);
        renders = 0;
        value.set(2);
        EXPECT_EQ(page.render_to_html(), "<ul><li>0=2</li><li>1=2</li></ul>");
        EXPECT_EQ(renders, 2);
        // Rows that come back subscribe again.
        shown.set(3);
        value.set(3);
        // The returning row is mounted with the current value, 3, and its read adds the third
        // subscriber.
        EXPECT_EQ(page.render_to_html(), "<ul><li>0=3</li><li>1=3</li><li>2=3</li></ul>");
        EXPECT_EQ(value.subscriber_count(), 3u);
    }

    struct WatcherProps {
        Signal<int> value;
        int* computations = nullptr;
        bool operator==(WatcherProps const&) const = default;
    };

    // Keeps a memo of the value and reads it at every render.
    Node Watcher(Scope& scope, WatcherProps const& props)
    {
        auto value = props.value;
        auto* computations = props.computations;
        // The memo is the only reader of the value; the component reads just the memo. Once the
        // instance is removed, the value should therefore have no subscribers at all.
        auto doubled = scope.use_memo([value, computations] {
            ++*computations;
            return value.read() * 2;
        });
        return Node::text(std::to_string(doubled.read()));
    }

    struct GateProps {
        Signal<bool> shown;
        Signal<int> value;
        int* computations = nullptr;
        bool operator==(GateProps const&) const = default;
    };

    Node Gate(Scope&, GateProps const& props)
    {
        if (!props.shown.read())
            return Node::text("none");
        // Hands the value signal on without reading it, so only a write to shown renders this
        // component again.
        return component(Watcher, WatcherProps { .value = props.value, .computations = props.computations });
    }

    TEST(Subscriptions, AMemoWhoseInstanceIsRemovedComputesNoMore)
    {
        Signal<bool> shown(true);
        Signal<int> value(1);
        int computations = 0;
        TestPage page(component(Gate, GateProps { .shown = shown, .value = value, .computations = &computations }));
        EXPECT_EQ(page.render_to_html(), "2");
        value.set(2);
        EXPECT_EQ(page.render_to_html(), "4");
        auto const before = computations;
        // Removed in the same flush as the write it would have computed for: at most that one computation.
        value.set(3);
        shown.set(false);
        EXPECT_EQ(page.render_to_html(), "none");
        // An upper bound and not an exact count, so the test accepts a flush that computes the
        // memo before removing its instance as well as one that does not.
        EXPECT_LE(computations, before + 1);
        EXPECT_EQ(value.subscriber_count(), 0u);
        auto const after_removal = computations;
        // Two more writes and another flush confirm that the removed memo is not computed later
        // either.
        value.set(4);
        value.set(5);
        EXPECT_EQ(page.render_to_html(), "none");
        EXPECT_EQ(computations, after_removal);
    }

} // namespace
} // namespace platform::reactive
