/*
 * Loads a small script source as a ScriptLibrary and calls its functions by name with text
 * arguments, checking the text or error each call returns. The library's globals live on between
 * calls, so the tests look at kept state as well as at calls that fail, run too long or recurse
 * too deeply. Apart from the test of a broken source, each test gets its own library from
 * loaded(), so no state passes between tests.
 */
#include <platform/javascript/script_library.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace platform::javascript {
namespace {

    using namespace std::chrono_literals;

    constexpr std::string_view library_source = R"js(
        var calls = 0;
        function greet(name, mark) { calls += 1; return 'hello ' + name + (mark ?? ''); }
        function count() { return calls; }
        function fail(text) { throw new SyntaxError(text); }
        function deep(n) { return n === 0 ? 0 : 1 + deep(n - 1); }
        function spin() { for (;;) {} }
        var notFunction = 3;
    )js";

    // A failed load is reported through EXPECT, since ASSERT can't be used in a function that
    // returns a value. The library is then moved out to the caller.
    ScriptLibrary loaded(LibraryOptions options = {})
    {
        auto library = ScriptLibrary::load(library_source, options);
        EXPECT_FALSE(library.is_error()) << library.error().display();
        return library.release_value();
    }

    TEST(ScriptLibrary, CallsKeepTheLibrarysStateBetweenThem)
    {
        auto library = loaded();
        auto first = library.call("greet", { "ada", "!" });
        ASSERT_FALSE(first.is_error()) << first.error().display();
        EXPECT_EQ(first.value(), "hello ada!");
        // Texts pass through the engine's strings unchanged, whatever their characters.
        auto second = library.call("greet", { "Grüße \xF0\x9F\x98\x80" });
        ASSERT_FALSE(second.is_error());
        EXPECT_EQ(second.value(), "hello Grüße \xF0\x9F\x98\x80");
        // Both greet calls raised `calls`, from 0 to 2, and the number comes back as the text "2".
        auto calls = library.call("count", {});
        ASSERT_FALSE(calls.is_error());
        EXPECT_EQ(calls.value(), "2");
    }

    TEST(ScriptLibrary, FailedCallsLeaveTheLibraryUsable)
    {
        // The short limit is there for `spin`, which would otherwise never return. It applies to
        // each call, so the greet after it isn't charged for the time spin used.
        auto library = loaded({ .call_time_limit = 100ms });
        struct Case {
            char const* function;
            ErrorKind kind;
            char const* display;
        };
        // A global that holds a number and a name that was never declared give the same kind of
        // TypeError. All four functions are passed "broken", but only `fail` uses it, as its error
        // text.
        Case const cases[] = {
            { "fail", ErrorKind::Exception, "SyntaxError: broken (line 5)" },
            { "notFunction", ErrorKind::Exception, "TypeError: notFunction is not a function" },
            { "missing", ErrorKind::Exception, "TypeError: missing is not a function" },
            { "spin", ErrorKind::TimeLimit, "the script ran longer than 100 ms and was stopped" },
        };
        for (auto const& c : cases) {
            auto const failed = library.call(c.function, { "broken" });
            ASSERT_TRUE(failed.is_error()) << c.function;
            EXPECT_EQ(failed.error().kind, c.kind) << c.function;
            EXPECT_EQ(failed.error().display(), c.display) << c.function;
            auto const after = library.call("greet", { "again" });
            ASSERT_FALSE(after.is_error()) << "after " << c.function << ": " << after.error().display();
            EXPECT_EQ(after.value(), "hello again");
        }
    }

    TEST(ScriptLibrary, DeepRecursionIsAnErrorNotACrash)
    {
        auto library = loaded();
        // Ten million nested calls exhaust the engine's stack long before n reaches 0, because
        // each level still has to add 1 after the inner call returns.
        auto const failed = library.call("deep", { "10000000" });
        ASSERT_TRUE(failed.is_error());
        EXPECT_EQ(failed.error().name, "RangeError");
    }

    TEST(ScriptLibrary, ASourceThatThrowsIsNotLoaded)
    {
        // The source doesn't parse, so load itself returns the error and there is no library to
        // call.
        auto const broken = ScriptLibrary::load("function (");
        ASSERT_TRUE(broken.is_error());
        EXPECT_EQ(broken.error().name, "SyntaxError");
    }

} // namespace
} // namespace platform::javascript
