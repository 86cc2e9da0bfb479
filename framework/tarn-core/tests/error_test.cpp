/*
 * Pins down how Error stores its message, its chain of sources and the foreign error it was
 * converted from. Errors are built directly, with nested sources, or through Error::from_error,
 * and are then read back through message(), source(), root_source() and context(). The conversion
 * tests use ToolkitError with its two free functions, as well as standard error codes and nested
 * exceptions. The display test also watches a trace sink to show that rendering an error emits no
 * event.
 */
#include <tarn_core/error.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tarn_core::error::Error;

// A foreign error kind whose cause has a cause of its own, like a database error wrapping an I/O error.
struct ToolkitError {
    std::string text;
    // Becomes the message of the converted error's source; nullopt means the converted error has
    // no source.
    std::optional<std::string> cause;
    // No function here hands this to the conversion, so the tests can show that the chain ends one
    // level down.
    std::optional<std::string> cause_of_cause;
};

// Error::from_error reaches this and error_cause through argument-dependent lookup, so both must
// stay in the namespace of ToolkitError.
std::string error_text(ToolkitError const& error)
{
    return error.text;
}

std::optional<std::string> error_cause(ToolkitError const& error)
{
    return error.cause;
}

} // namespace

TEST(Error, StaticMessagesAreReferencedNotCopied)
{
    // Static storage keeps the characters alive for as long as an Error may point at them.
    static constexpr char text[] = "connection to the database is unavailable";
    Error const error(text);
    // Compares addresses, not characters: equal text in another buffer would fail here.
    EXPECT_EQ(error.message().data(), text);
    EXPECT_EQ(error.source(), nullptr);
    EXPECT_EQ(error.root_source(), nullptr);
    EXPECT_FALSE(error.has_context());
}

TEST(Error, OwnedMessagesOutliveTheirSource)
{
    std::string text = "fail to read `config.toml`";
    Error const error(text);
    // Overwrites the string after the Error was built; an Error that only viewed the buffer would
    // now show the new text.
    text.assign("changed");
    EXPECT_EQ(error.message(), "fail to read `config.toml`");
}

TEST(Error, ConversionKeepsOneLevelOfCauseAndTheForeignError)
{
    struct Case {
        char const* name;
        ToolkitError foreign;
        std::optional<std::string> expected_source;
    };
    // The first row fills both cause levels but expects only "disk I/O error" as source. The last
    // row shows that an empty text still converts, with an empty message and the foreign error
    // attached.
    Case const cases[] = {
        { "with cause", { "error returned from database: disk I/O error", "disk I/O error", "no space left" },
            "disk I/O error" },
        { "without cause", { "pool timed out while waiting for an open connection", std::nullopt, std::nullopt },
            std::nullopt },
        { "empty text", { "", std::nullopt, std::nullopt }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const error = Error::from_error(c.foreign);
        EXPECT_EQ(error.message(), c.foreign.text);
        EXPECT_EQ(error.to_string(), c.foreign.text); // the text form is the message alone
        // The lookup is by type: asking for ToolkitError finds the stored object, while asking for
        // std::error_code below gives null.
        auto const* context = error.context<ToolkitError>();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->text, c.foreign.text);
        EXPECT_EQ(error.context<std::error_code>(), nullptr);
        if (!c.expected_source) {
            EXPECT_EQ(error.source(), nullptr);
            continue;
        }
        ASSERT_NE(error.source(), nullptr);
        EXPECT_EQ(error.source()->message(), *c.expected_source);
        EXPECT_EQ(error.source()->source(), nullptr); // the cause's own cause is not followed
        EXPECT_FALSE(error.source()->has_context());
        EXPECT_EQ(error.root_source(), error.source());
    }
}

TEST(Error, ConvertsStandardErrors)
{
    auto const from_code = Error::from_error(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(from_code.message(), std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_EQ(from_code.source(), nullptr);

    // Holds the exception beyond the handlers that made it, so that it can be thrown again and
    // converted outside them.
    std::exception_ptr thrown;
    try {
        try {
            throw std::runtime_error("disk full");
        } catch (...) {
            // Must run inside the inner handler: throw_with_nested captures the exception being
            // handled, "disk full", and attaches it to the new one.
            std::throw_with_nested(std::runtime_error("fail to write"));
        }
    } catch (...) {
        thrown = std::current_exception();
    }
    try {
        // The handler catches by reference, which keeps the object's full type. A copy as plain
        // std::runtime_error would lose the nested exception and with it the source.
        std::rethrow_exception(thrown);
    } catch (std::runtime_error const& nested) {
        auto const error = Error::from_error(nested);
        EXPECT_EQ(error.message(), "fail to write");
        ASSERT_NE(error.source(), nullptr);
        EXPECT_EQ(error.source()->message(), "disk full");
    }
}

TEST(Error, RootSourceIsTheEndOfTheChain)
{
    // Three levels are needed to tell the two accessors apart: source() gives the middle error,
    // root_source() the innermost.
    Error const error("fail to open the notebook", Error("fail to read the file", Error("permission denied")));
    ASSERT_NE(error.root_source(), nullptr);
    EXPECT_EQ(error.root_source()->message(), "permission denied");
    EXPECT_EQ(error.source()->message(), "fail to read the file");
}

TEST(Error, MovesAcrossThreadsWithItsChain)
{
    auto error = Error::from_error(ToolkitError { "database is locked", "busy", std::nullopt });
    std::string seen;
    // The error is moved into the thread's closure, so chain and foreign error are read and
    // destroyed away from the thread that made them. The join comes before seen is read, and a
    // temporary thread that is still joinable at its destruction would end the program.
    std::thread([moved = std::move(error), &seen] { seen = std::string(moved.root_source()->message()); }).join();
    EXPECT_EQ(seen, "busy");
}

TEST(ErrorDisplay, WritesTheMessageAloneAndLogsNothing)
{
    struct Case {
        char const* name;
        Error error;
        std::string_view text;
    };
    Case const cases[] = {
        { "no source", Error("connection to the database is unavailable"),
            "connection to the database is unavailable" },
        { "converted with cause", Error::from_error(ToolkitError { "error returned from database", "disk full", {} }),
            "error returned from database" },
        { "longer chain", Error("fail to open", Error("fail to read", Error("denied"))), "fail to open" },
        { "empty message", Error(""), "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Installed before the first rendering and made anew for each row, so an event can only
        // come from that row.
        tarn_core::trace::CaptureSink capture;
        // Text already in the output shows that display() appends and does not replace it.
        std::string output = "prefix: ";
        c.error.display(output);
        EXPECT_EQ(output, std::string("prefix: ") + std::string(c.text));
        EXPECT_EQ(c.error.to_string(), c.text);
        // The second call shows that rendering leaves the error unchanged.
        EXPECT_EQ(c.error.to_string(), c.text);
        // Rendering an error is no report of it: a caller that logs the text would otherwise log it twice.
        EXPECT_TRUE(capture.events().empty());
    }
}
