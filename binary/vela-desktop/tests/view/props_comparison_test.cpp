// Kit components and views decide alike whether fresh props are a change: a handler made anew at each render is
// not (the stored one calls the fresh function from then on), a handler that appears or goes is, and so is any other
// field that differs.

#include <vela_engine/view/notebook/label/input_label.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/system/usage.hpp>

#include <tarn_ui/form/button.hpp>
#include <tarn_ui/typography/tag.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vela_engine::view {
namespace {

    // What the runtime decides for a mounted component of `render` holding `stored` when a render gives `fresh`.
    template<typename Props> bool counts_as_same(Node (*render)(Scope&, Props const&), Props stored, Props fresh)
    {
        // The holder gets its own copy of the props. The callers keep a copy of the first handler
        // and call it later, which works as a probe only because copies of a handler share the
        // function they call.
        reactive::detail::PropsHolderOf<Props> mounted(render, std::move(stored));
        // The comparison does more than answer: it also points the stored handler at the fresh
        // function. That is why each helper compares first and calls afterwards.
        return mounted.memoize(reactive::detail::PropsHolderOf<Props>(render, std::move(fresh)));
    }

    struct Outcome {
        bool same;
        // What the handler object of the first render calls afterwards (empty without a call).
        std::vector<std::string> calls;
    };

    using Calls = std::vector<std::string>;

    // `calls` is captured by reference and must outlive the handler and its copies; the helpers
    // below keep both in one scope and return a copy of the list.
    tarn_ui::EventHandler click_handler(Calls& calls, std::string tag)
    {
        return tarn_ui::EventHandler([&calls, tag](Event&) { calls.push_back(tag); });
    }

    reactive::Handler<std::monostate> plain_handler(Calls& calls, std::string tag)
    {
        return reactive::Handler<std::monostate>([&calls, tag](std::monostate) { calls.push_back(tag); });
    }

    Event click()
    {
        return Event(EventType::Click, reactive::MouseData {});
    }

    // The flags shape the second render's props: `fresh_handler` puts in a new handler object,
    // `drop_handler` leaves none, and `fresh_colour` differs from the stored "link" when a plain
    // field is to change.
    Outcome button(bool fresh_handler, bool drop_handler, std::string fresh_colour)
    {
        Calls calls;
        auto stored = tarn_ui::form::ButtonProps { .color = "link", .on_click = click_handler(calls, "first") };
        // This copy plays the handler that the first render handed out, and it is taken before the
        // comparison can redirect it.
        auto const first = *stored.on_click;
        // Starting from a copy means that the two props differ in nothing but what the flags
        // change.
        auto fresh = stored;
        fresh.color = std::move(fresh_colour);
        if (fresh_handler)
            fresh.on_click = click_handler(calls, "fresh");
        if (drop_handler)
            fresh.on_click.reset();
        bool const same = counts_as_same(tarn_ui::form::Button, stored, fresh);
        auto event = click();
        // With a fresh handler and the colour "link", the props count as the same and this call
        // records "fresh", although `first` was made with "first".
        first(event);
        return { same, calls };
    }

    Outcome tag(bool fresh_handler)
    {
        Calls calls;
        auto stored = tarn_ui::typography::TagProps { .color = "link", .on_click = click_handler(calls, "first") };
        auto const first = *stored.on_click;
        auto fresh = stored;
        if (fresh_handler)
            fresh.on_click = click_handler(calls, "fresh");
        bool const same = counts_as_same(tarn_ui::typography::Tag, stored, fresh);
        auto event = click();
        first(event);
        return { same, calls };
    }

    // `locked` is a plain field, so a changed value makes the props differ whatever happens to the
    // handler.
    Outcome input_label(bool fresh_handler, bool fresh_lock)
    {
        Calls calls;
        auto const stored = notebook::label::InputLabelProps { .on_run = plain_handler(calls, "first") };
        auto fresh = stored;
        if (fresh_handler)
            fresh.on_run = plain_handler(calls, "fresh");
        fresh.locked = fresh_lock;
        bool const same = counts_as_same(notebook::label::InputLabel, stored, fresh);
        // `on_run` is no optional here, so the stored props can be called directly without a copy
        // taken beforehand.
        stored.on_run(std::monostate {});
        return { same, calls };
    }

    Outcome data_manager(bool fresh_handler)
    {
        Calls calls;
        auto const stored = system::usage::LocalDataManagerProps { .on_delete = plain_handler(calls, "first") };
        auto fresh = stored;
        if (fresh_handler)
            fresh.on_delete = plain_handler(calls, "fresh");
        bool const same = counts_as_same(system::usage::LocalDataManager, stored, fresh);
        stored.on_delete(std::monostate {});
        return { same, calls };
    }

    // Each case checks both halves of the rule: whether the component would be drawn again, and
    // which function the first handler calls afterwards.
    TEST(PropsComparison, AFreshHandlerIsNoChangeInKitAndViewPropsAlike)
    {
        struct Case {
            std::string_view name;
            std::function<Outcome()> run;
            bool same;
            Calls calls;
        };
        // The cases with another colour and with the lock also bring a fresh handler. They expect
        // "fresh" although the props differ, so the handler is redirected even when the answer is
        // no. A handler that has gone leaves nothing to redirect to, so "first" stays.
        Case const cases[] = {
            { "kit button, same props", [] { return button(false, false, "link"); }, true, { "first" } },
            { "kit button, fresh handler", [] { return button(true, false, "link"); }, true, { "fresh" } },
            { "kit button, handler gone", [] { return button(false, true, "link"); }, false, { "first" } },
            { "kit button, other colour", [] { return button(true, false, "light"); }, false, { "fresh" } },
            { "kit tag, fresh handler", [] { return tag(true); }, true, { "fresh" } },
            { "view label, fresh handler", [] { return input_label(true, false); }, true, { "fresh" } },
            { "view label, locked", [] { return input_label(true, true); }, false, { "fresh" } },
            { "view data manager, fresh handler", [] { return data_manager(true); }, true, { "fresh" } },
            { "view data manager, same handler", [] { return data_manager(false); }, true, { "first" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const outcome = c.run();
            EXPECT_EQ(outcome.same, c.same);
            EXPECT_EQ(outcome.calls, c.calls);
        }
    }

} // namespace
} // namespace vela_engine::view
