/*
 * Checks where code that runs inside a cell gets its settings from. The first test changes a Store
 * between two dispatches of an EvaluationService and lets a probe inside the evaluator report what
 * a reader made of the value. The second works on RunSettingsScope directly: nesting, restoring,
 * and falling back to the process environment. The service holds a lookup into the Store, so the
 * Store has to outlive the service.
 */
#include "vela_notebook/cell/run_settings.hpp"

#include "chat/completion.hpp"
#include "support/evaluation.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/chat/services.hpp>
#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/typst/world.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vela_notebook::cell {
namespace {

    using tarn_core::uuid::Uuid;

    // The application's settings as the shell keeps them: a locked map the test changes between runs.
    struct Store {
        // Guards values, because the test thread writes through set while a worker may read
        // through the lookup.
        std::mutex mutex;
        std::map<std::string, std::string, std::less<>> values;

        void set(std::string const& name, std::string value)
        {
            std::scoped_lock lock(mutex);
            values[name] = std::move(value);
        }

        // The returned function captures this, so it reads the live map at each call and must not
        // be used once the Store is gone.
        tarn_core::state::VariableLookup lookup()
        {
            return [this](std::string_view name) -> std::optional<std::string> {
                std::scoped_lock lock(mutex);
                auto const found = values.find(name);
                // A name the Store does not hold is passed on to the process variables, so a run
                // still sees the rest of the environment.
                if (found == values.end())
                    return tarn_core::state::process_variables()(name);
                return found->second;
            };
        }
    };

    std::optional<std::string> environment_value(char const* name)
    {
        char const* value = std::getenv(name);
        // getenv returns null for an unset name, which must not reach the string constructor; an
        // unset variable becomes nullopt, distinct from one set to empty text.
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    // What one reader of a setting made of it during a run, as text.
    using Probe = std::function<std::string()>;

    // One setting with two values and the text its reader should give for each. The seen text can
    // differ from the value: the window theme "Dark" comes out as "base16-ocean.dark".
    struct ReaderCase {
        char const* reader;
        char const* variable;
        std::string first;
        std::string first_seen;
        std::string second;
        std::string second_seen;
        Probe probe;
    };

    std::string chat_model_seen()
    {
        // The empty first argument names no model, so the choice is left to the setting.
        return std::string(chat::chat_model_name(chat::choose_chat_model({}, chat::default_chat_services())));
    }

    std::string typst_resource_seen()
    {
        auto path = typst::typst_resource_path("vela:/logo.png");
        // A failure becomes the text "error", which matches no expected path and so shows up in
        // the comparison.
        return path.is_error() ? "error" : path.value().string();
    }

    // Each reader sees the store's value at the next run, on the worker that runs the cell and on the caller's
    // thread alike, and a change between two runs reaches the second; the process environment stays as it was.
    TEST(RunSettings, EachReaderSeesTheStoreAtTheNextRun)
    {
        std::vector<ReaderCase> const cases {
            { "window theme", "VELA_WINDOW_THEME", "Dark", "base16-ocean.dark", "Light", "InspiredGitHub",
                [] { return std::string(highlight::highlight_theme_name()); } },
            { "Typst resources", "VELA_TYPST_RESOURCE_DIR", "/srv/first", "/srv/first/logo.png", "/srv/second",
                "/srv/second/logo.png", typst_resource_seen },
            { "chat model", "VELA_CHAT_MODEL", "qwen-max", "qwen-max", "glm-4-flash", "glm-4-flash", chat_model_seen },
        };
        // Both ways of running are tried, since settings bound to the calling thread alone would
        // pass in place and fail on a worker.
        for (auto const evaluation : { Evaluation::Thread, Evaluation::InPlace }) {
            for (auto const& test : cases) {
                SCOPED_TRACE(
                    std::string(test.reader) + (evaluation == Evaluation::Thread ? " on a worker" : " in place"));
                auto const environment_before = environment_value(test.variable);
                // Declared before the service, so it is destroyed after it, also when an ASSERT
                // leaves the test early.
                auto store = std::make_unique<Store>();
                EvaluatorRegistry registry;
                // The probe runs inside the evaluator, within the run whose settings are under
                // test; calling it from the test body would read outside any run.
                registry.set(InputKind::Web, evaluation, [&test](CellInput&, CellMessage& message) {
                    message.finish(true);
                    return Output::from_value(value::Value(test.probe()));
                });
                EvaluationService service(std::move(registry), {}, store->lookup());
                auto const notebook = Uuid::now_v7();

                auto run = [&] {
                    CellInput input = WebInput { "probe", {}, true };
                    auto message = CellMessage::prepare(Uuid::now_v7());
                    auto output = service.dispatch(notebook, input, message);
                    // In place, dispatch already returns the finished output. On a worker its
                    // return value is not the result, which has to be collected from the service.
                    if (evaluation == Evaluation::InPlace)
                        return output;
                    auto items = testing::collect_results(service, 1);
                    // Without this check front() would be called on an empty list when the result
                    // did not arrive.
                    return items.size() == 1 ? std::move(items.front().output) : Output {};
                };

                store->set(test.variable, test.first);
                auto const first = run();
                // ASSERT rather than EXPECT, because the next line dereferences the value.
                ASSERT_TRUE(first.value()) << "the first run gave no value";
                EXPECT_EQ(*first.value(), value::Value(test.first_seen));

                // The same service is kept across the change, so a setting cached from the first
                // run would be caught here.
                store->set(test.variable, test.second);
                auto const second = run();
                ASSERT_TRUE(second.value()) << "the second run gave no value";
                EXPECT_EQ(*second.value(), value::Value(test.second_seen));

                service.shutdown();
                // Shows that the value reached the reader without being written to the process
                // environment, which other threads share.
                EXPECT_EQ(environment_value(test.variable), environment_before);
            }
        }
    }

    // Outside a run, and in a run whose service holds no settings, the process environment is read; a scope binds
    // its settings for its own lifetime only and nested scopes give the outer one back.
    TEST(RunSettings, ScopesBindTheirSettingsAndFallBackToTheEnvironment)
    {
        constexpr char const* path_variable = "PATH";
        // Both sides are optionals, so this also holds where PATH is unset.
        EXPECT_EQ(run_setting(path_variable), environment_value(path_variable));

        // Unlike the Store's lookup, these two answer a single name and have no fallback of their
        // own.
        auto const outer = [](std::string_view name) -> std::optional<std::string> {
            return name == "VELA_CHAT_MODEL" ? std::optional<std::string>("outer") : std::nullopt;
        };
        auto const inner = [](std::string_view name) -> std::optional<std::string> {
            return name == "VELA_CHAT_MODEL" ? std::optional<std::string>("inner") : std::nullopt;
        };
        tarn_core::state::VariableLookup const outer_lookup = outer;
        tarn_core::state::VariableLookup const inner_lookup = inner;
        // A default-constructed lookup, standing for a run without settings.
        tarn_core::state::VariableLookup const none;
        {
            RunSettingsScope const outer_scope(outer_lookup);
            EXPECT_EQ(run_setting("VELA_CHAT_MODEL"), "outer");
            {
                RunSettingsScope const inner_scope(inner_lookup);
                EXPECT_EQ(run_setting("VELA_CHAT_MODEL"), "inner");
                EXPECT_EQ(run_settings()("VELA_CHAT_MODEL"), "inner");
            }
            {
                RunSettingsScope const empty_scope(none);
                // A scope opened with an empty lookup does not hide the outer one: the outer value
                // stays visible.
                EXPECT_EQ(run_setting("VELA_CHAT_MODEL"), "outer");
            }
            // Read again after both inner scopes have closed, to show that neither left its own
            // binding behind.
            EXPECT_EQ(run_setting("VELA_CHAT_MODEL"), "outer");
        }
        // With the last scope closed, reads go to the environment again.
        EXPECT_EQ(run_setting(path_variable), environment_value(path_variable));

        // A service without settings leaves its runs to the environment.
        EvaluatorRegistry registry;
        registry.set(InputKind::Web, Evaluation::InPlace, [](CellInput&, CellMessage& message) {
            message.finish(true);
            return Output::from_value(value::Value(run_setting(path_variable).value_or("none")));
        });
        // No lookup is passed, so run_setting inside the evaluator has just the environment to
        // read.
        EvaluationService service(std::move(registry));
        CellInput input = WebInput { "probe", {}, true };
        auto message = CellMessage::prepare(Uuid::now_v7());
        auto const output = service.dispatch(Uuid::now_v7(), input, message);
        ASSERT_TRUE(output.value());
        // The evaluator and this line replace an unset PATH by the same "none", so they agree in
        // either case.
        EXPECT_EQ(*output.value(), value::Value(environment_value(path_variable).value_or("none")));
    }

} // namespace
} // namespace vela_notebook::cell
