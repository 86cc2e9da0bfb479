/*
 * Tests how a component's failed render is contained, with and without an error boundary around
 * it. A signal tells the panel how its next render goes wrong; setting it and rendering again
 * produces a returned failure, an exception or a change in the state the panel asks for. The tests
 * then compare the page's HTML and the lines collected from the runtime's error log.
 */
#include "platform/reactive/error_boundary.hpp"

#include "platform/reactive/scope.hpp"
#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace platform::reactive {
namespace {

    // The last three values break the rule that a component asks for the same state cells in the
    // same order at each render.
    enum class Fault {
        None,
        ReturnsFailure,
        Throws,
        ReordersState,
        AsksForMoreState,
        AsksForLessState,
    };

    struct PanelProps {
        Signal<Fault> fault;
    };

    // A panel that renders fine until `fault` says how its next render goes wrong.
    Node Panel(Scope& scope, PanelProps const& props)
    {
        // Reading the signal here is what makes the panel render again when a test sets it.
        auto fault = props.fault.read();
        switch (fault) {
        case Fault::None:
        case Fault::ReturnsFailure:
        case Fault::Throws:
        case Fault::AsksForMoreState:
            // The healthy render sets the pattern, an int cell and then a string cell; the later
            // renders are held against these two.
            scope.use_signal(0);
            scope.use_signal(std::string());
            break;
        // Same count but swapped types, so the mismatch shows at the first cell: "cell 1 of 2".
        case Fault::ReordersState:
            scope.use_signal(std::string());
            scope.use_signal(0);
            break;
        // Stops after one cell, which is reported as the missing second: "cell 2 of 2".
        case Fault::AsksForLessState:
            scope.use_signal(0);
            break;
        }
        // A third request after the two known cells gives "cell 3 of 2".
        if (fault == Fault::AsksForMoreState)
            scope.use_signal(1.5);
        // Both state cells were already asked for in order, so the returned failure is the only
        // thing wrong with this render; the same holds for the throw below.
        if (fault == Fault::ReturnsFailure)
            return Node::failure("the panel's data is gone");
        if (fault == Fault::Throws)
            throw std::runtime_error("index out of range");
        return Element("p").child(Node::text("panel")).build();
    }

    struct PageProps {
        Signal<Fault> fault;
        Signal<int> clicks;
    };

    Node Page(Scope&, PageProps const& props)
    {
        // A copy of the signal for the click handler to capture by value, since the handler runs
        // after this render and its props reference are over.
        auto clicks = props.clicks;
        // The button sits beside the boundary, not inside it, so it must stay in place while the
        // panel shows its fallback.
        return Element("main")
            .child(error_boundary(component(Panel, PanelProps { .fault = props.fault }),
                [](std::string const& message) {
                    return Element("p").attribute("class", "fallback").child(Node::text(message)).build();
                }))
            .child(Element("button")
                       .on(EventType::Click, [clicks](Event&) { clicks.update([](int& count) { ++count; }); })
                       .child(Node::text("clicked " + std::to_string(clicks.read())))
                       .build())
            .build();
    }

    TEST(ErrorBoundary, AFailedRenderShowsTheFallbackLogsOnceAndLeavesTheRestWorking)
    {
        struct Case {
            Fault fault;
            std::string_view message; // part of the fallback's text
        };
        Case const cases[] = {
            { Fault::ReturnsFailure, "the panel's data is gone" },
            { Fault::Throws, "the render threw: index out of range" },
            { Fault::ReordersState, "different order than at its first render (cell 1 of 2)" },
            { Fault::AsksForMoreState, "different order than at its first render (cell 3 of 2)" },
            { Fault::AsksForLessState, "different order than at its first render (cell 2 of 2)" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.message));
            // Each case starts from a healthy first render with its own signals and log, so the
            // state pattern exists before the fault and log counts do not add up across cases.
            Signal<Fault> fault(Fault::None);
            Signal<int> clicks(0);
            std::vector<std::string> log;
            TestPage page(component(Page, PageProps { .fault = fault, .clicks = clicks }));
            page.runtime().set_error_log([&](std::string_view line) { log.emplace_back(line); });
            EXPECT_EQ(page.render_to_html(), "<main><p>panel</p><button>clicked 0</button></main>");

            fault.set(c.fault);
            auto html = page.render_to_html();
            EXPECT_NE(html.find("<p class=\"fallback\">"), std::string::npos) << html;
            EXPECT_NE(html.find(std::string(c.message)), std::string::npos) << html;
            // Fatal, because front() below needs a line to exist.
            ASSERT_EQ(log.size(), 1U);
            EXPECT_NE(log.front().find(std::string(c.message)), std::string::npos);

            // The rest of the page still answers, and the failure is not logged again.
            page.page().click(*page.query("button"));
            // The page reads the click count, so this click renders it again around the panel that
            // has already failed.
            EXPECT_NE(page.render_to_html().find("clicked 1"), std::string::npos);
            EXPECT_EQ(log.size(), 1U);
            EXPECT_TRUE(page.page().errors().empty());
        }
    }

    TEST(ErrorBoundary, AFailureWithoutABoundaryLeavesAnEmptySlotAndLogsOncePerFailure)
    {
        Signal<Fault> fault(Fault::None);
        std::vector<std::string> log;
        TestPage page(component(Panel, PanelProps { .fault = fault }));
        page.runtime().set_error_log([&](std::string_view line) { log.emplace_back(line); });

        fault.set(Fault::ReturnsFailure);
        // The panel is the root here, so its empty slot leaves the whole page empty.
        EXPECT_EQ(page.render_to_html(), "");
        fault.set(Fault::ReturnsFailure); // renders again, fails the same way: nothing new to say
        EXPECT_EQ(page.render_to_html(), "");
        EXPECT_EQ(log.size(), 1U);

        fault.set(Fault::None);
        EXPECT_EQ(page.render_to_html(), "<p>panel</p>");
        fault.set(Fault::Throws);
        EXPECT_EQ(page.render_to_html(), "");
        // One more line than before: a good render came in between, and the message differs too.
        EXPECT_EQ(log.size(), 2U);
    }

} // namespace
} // namespace platform::reactive
