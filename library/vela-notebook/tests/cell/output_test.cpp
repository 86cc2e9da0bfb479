/*
 * Checks how an evaluation result becomes a cell output and how that output is stored as TOML and
 * read back. From_value picks the data, the media type and the extra entries, calling the document
 * renderers for Markdown and Typst resources. Write_toml appends the output to a text, and
 * from_toml reads the parsed table, falling back to defaults for entries it cannot use. Long
 * tables are cut to samples when written, so for them the round trip does not restore the data.
 */
#include "vela_notebook/cell/output.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook;
using namespace std::chrono_literals;
using media::MediaType;
using value::Bytes;
using value::Dict;
using value::List;
using value::Value;

namespace {

// Writes the output as the `output` section of a cell, reads the text back and converts it again.
cell::Output through_toml_text(cell::Output const& output)
{
    // The header has to be there first, because write_toml appends just the keys of the section.
    std::string text = "[[cells]]\nid = \"c\"\n\n[cells.output]\n";
    output.write_toml(text);
    auto read = toml::parse(text);
    EXPECT_FALSE(read.is_error()) << text;
    // EXPECT does not leave the function, and the ASSERT macros cannot be used in one that returns
    // a value. Hence this return, which keeps the code below from taking the value of a failed
    // parse.
    if (read.is_error())
        return {};
    EXPECT_EQ(toml::write(read.value()), text) << "the output is written as the table writer writes what it reads";
    return cell::Output::from_toml(*read.value().find("cells")->if_array()->front().if_table()->find("output"));
}

// Builds the dictionary form of a resource, the two keys by which from_value recognises one.
Value resource(std::string_view mime, Value content)
{
    return Value(Dict({ { "mime_type", Value(mime) }, { "content", std::move(content) } }));
}

// Gives records { i = 0 }, { i = 1 } and so on, so the count alone decides whether the table is
// cut.
List dict_rows(std::size_t count)
{
    List rows;
    for (std::size_t index = 0; index < count; ++index)
        rows.emplace_back(Dict({ { "i", Value(static_cast<std::int64_t>(index)) } }));
    return rows;
}

List numbers(std::size_t count)
{
    List list;
    for (std::size_t index = 0; index < count; ++index)
        list.emplace_back(static_cast<std::int64_t>(index));
    return list;
}

} // namespace

TEST(OutputFromValue, ChoosesDataAndMediaType)
{
    cell::DocumentRenderers renderers;
    renderers.markdown_html
        = [](std::string_view text) -> Result<std::string> { return "<p>" + std::string(text) + "</p>"; };
    // Fails on purpose, to reach the path where a renderer returns an error.
    renderers.typst_svg = [](std::string_view) -> Result<std::string> { return error::Error("unknown variable: x"); };

    auto const failed = cell::Output::from_value(error::Error("boom <x>"), renderers);
    EXPECT_EQ(failed.error_text() ? *failed.error_text() : "", "boom <x>");
    EXPECT_EQ(failed.media_type, MediaType::Error);
    EXPECT_TRUE(failed.completed);

    auto const markdown = cell::Output::from_value(resource("text/markdown", Value("# a")), renderers);
    // The data is the rendered HTML and no longer the resource; the Markdown source survives under
    // "raw_text".
    EXPECT_EQ(markdown.data, (std::variant<Value, cell::ErrorText>(Value("<p># a</p>"))));
    EXPECT_EQ(markdown.media_type, MediaType::Text);
    EXPECT_EQ(*markdown.extra.find("raw_text"), Value("# a"));

    // A failed rendering turns the result into an error output that carries the renderer's
    // message. The source is still kept, so it is not lost with the failure.
    auto const typst = cell::Output::from_value(resource("text/x-typst", Value("#x")), renderers);
    EXPECT_EQ(typst.error_text() ? *typst.error_text() : "", "unknown variable: x");
    EXPECT_EQ(typst.media_type, MediaType::Error);
    EXPECT_EQ(*typst.extra.find("raw_text"), Value("#x"));

    // Plain text needs no renderer: the whole resource stays the data, and its text is copied to
    // the extra.
    auto const plain = resource("text/plain", Value("hello"));
    auto const shown = cell::Output::from_value(plain, renderers);
    EXPECT_EQ(*shown.value(), plain);
    EXPECT_EQ(shown.media_type, MediaType::Text);
    EXPECT_EQ(shown.extra, Dict({ { "raw_text", Value("hello") } }));

    struct Case {
        std::string_view name;
        Value value;
        MediaType kind;
    };
    // None of these gets a "raw_text" entry. The text resource holding bytes keeps the media type
    // Text but has no text to copy.
    Case const cases[] = {
        { "integer", Value(3), MediaType::Value },
        { "null", Value(), MediaType::Value },
        { "records", Value(List { Value(Dict()) }), MediaType::Table },
        { "bytes content of a text type", resource("text/plain", Value(Bytes())), MediaType::Text },
        { "image resource", resource("image/png", Value(Bytes())), MediaType::Image },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto const output = cell::Output::from_value(c.value, renderers);
        EXPECT_EQ(output.media_type, c.kind);
        EXPECT_EQ(*output.value(), c.value);
        EXPECT_TRUE(output.extra.empty());
        EXPECT_EQ(output.execution_time, 0ns);
        // Completed is the one flag set, so a fresh output does not continue with the next cell.
        EXPECT_EQ(output.flags(), cell::Output::completed_bit);
    }
}

TEST(OutputToml, WritesKeysInOrder)
{
    cell::Output output;
    // The key "b" is inserted before "a", yet the text lists "a" first, because keys are written
    // in sorted order. The bytes 1, 2, 3 become the base64 text "AQID", and a null inside a
    // dictionary becomes the text "null".
    output.data = Value(Dict({ { "b", Value() }, { "a", Value(Bytes(std::vector<std::uint8_t> { 1, 2, 3 })) } }));
    output.media_type = MediaType::Dictionary;
    output.execution_time = 1s + 500ms;
    output.completed = false;
    // Set although the expected text has no key for it: this flag is not stored.
    output.continue_with_next = true;
    output.extra.insert("raw_text", Value("r"));
    std::string text = "[output]\n";
    output.write_toml(text);
    EXPECT_EQ(text,
        "[output]\n"
        "media_type = \"dictionary\"\n"
        "execution_time = 1.5\n"
        "completed = false\n"
        "data = { a = \"AQID\", b = \"null\" }\n"
        "extra = { raw_text = \"r\" }\n");
}

TEST(OutputToml, RoundTripsThroughText)
{
    struct Case {
        std::string_view name;
        cell::Output output;
    };
    // Leaves the time, the flags and the extra at their defaults; cases that need others change
    // them afterwards.
    auto const make = [](std::variant<Value, cell::ErrorText> data, MediaType kind) {
        cell::Output output;
        output.data = std::move(data);
        output.media_type = kind;
        return output;
    };
    auto timed = make(Value(List { Value(1), Value(2), Value(3) }), MediaType::List);
    timed.execution_time = 2s;
    auto unfinished = make(Value("x"), MediaType::Text);
    unfinished.completed = false;
    unfinished.extra.insert("raw_text", Value("# x"));
    // The stored media type decides how a text is read back. "test" would also be valid base64,
    // but under a text resource it must return as text, while the image content must return as
    // bytes. The two-byte literal needs its explicit length, since its first byte is zero. 100
    // records are still written whole, and the plain list of 150 numbers is not cut at all.
    Case const cases[] = {
        { "integer list and two seconds", timed },
        { "unfinished text with extra", unfinished },
        { "raw error text", make(cell::ErrorText { "a < b & \"c\"" }, MediaType::Error) },
        { "null data", make(Value(), MediaType::Value) },
        { "binary bytes", make(Value(Bytes(std::string_view("\x00\xff", 2))), MediaType::Binary) },
        { "image resource bytes",
            make(resource("image/png", Value(Bytes(std::string_view("png")))), MediaType::Image) },
        { "text resource whose text looks like base64", make(resource("text/plain", Value("test")), MediaType::Text) },
        { "nested dict", make(Value(Dict({ { "k", Value(Dict({ { "x", Value(1.25) } })) } })), MediaType::Dictionary) },
        { "100 records", make(Value(dict_rows(100)), MediaType::Table) },
        { "150 numbers", make(Value(numbers(150)), MediaType::List) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(through_toml_text(c.output), c.output);
    }
}

TEST(OutputToml, CutsLongTablesToSamples)
{
    cell::Output records;
    // One row more than the 100 that are kept.
    records.data = Value(dict_rows(101));
    auto const read = through_toml_text(records);
    auto const& dict = read.value()->as_dict();
    EXPECT_EQ(dict.find("samples")->as_list().size(), 100u);
    // The count before the cut, which tells a reader that rows are left out.
    EXPECT_EQ(*dict.find("total_rows"), Value(101));

    List column = numbers(101);
    cell::Output frame;
    frame.data = Value(Dict({ { "columns", Value(List { Value("n") }) },
        { "series", Value(Dict({ { "n", Value(column) }, { "skip", Value(1) } })) } }));
    // A frame whose `series` holds a non-list has no frame shape and is written whole.
    auto const whole = through_toml_text(frame);
    EXPECT_EQ(whole, frame);

    frame.data = Value(Dict({ { "n", Value(column) }, { "m", Value(column) } }));
    // Declared without a reference so that the dictionary is copied. The output returned by the
    // helper is a temporary and is gone after this statement.
    auto const cut = through_toml_text(frame).value()->as_dict();
    EXPECT_EQ(*cut.find("total_rows"), Value(101));
    auto const& samples = cut.find("samples")->as_dict();
    // A plain dictionary of equally long lists is stored in the frame form with "columns" and
    // "series". The names come out sorted, "m" before "n", although "n" was inserted first.
    EXPECT_EQ(*samples.find("columns"), Value(List { Value("m"), Value("n") }));
    EXPECT_EQ(samples.find("series")->as_dict().find("n")->as_list().size(), 100u);

    // Exactly 100 rows is the largest size written whole, so the dictionary comes back without the
    // sample form.
    cell::Output exact;
    exact.data = Value(Dict({ { "n", Value(numbers(100)) } }));
    EXPECT_EQ(through_toml_text(exact), exact);
}

TEST(OutputToml, ReadsStoredTablesLeniently)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        Value data;
        MediaType kind;
        std::chrono::nanoseconds time;
        bool completed;
    };
    // A wrong entry falls back to its default instead of failing the read. The time must be a
    // float that is not negative: 0.25 gives 250 ms, while the integer 3 and -1.0 give zero. Media
    // type names are case-sensitive, so "Text" counts as unknown. A value that is no table becomes
    // the data itself. Saved samples stay a dictionary, and the rows that were cut are not made
    // up.
    Case const cases[] = {
        { "not a table", "output = 42", Value(42), MediaType::Value, 0ns, true },
        { "integer time", "output = { media_type = \"text\", data = \"a\", execution_time = 3 }", Value("a"),
            MediaType::Text, 0ns, true },
        { "negative time", "output = { data = 1, execution_time = -1.0 }", Value(1), MediaType::Value, 0ns, true },
        { "fractional time", "output = { data = 1, execution_time = 0.25 }", Value(1), MediaType::Value, 250ms, true },
        { "unknown media type", "output = { media_type = \"Text\", data = 1 }", Value(1), MediaType::Value, 0ns, true },
        { "string completed", "output = { data = 1, completed = \"no\" }", Value(1), MediaType::Value, 0ns, true },
        { "error key without error type", "output = { media_type = \"value\", error = \"e\" }", Value(),
            MediaType::Value, 0ns, true },
        { "base64 under another type", "output = { media_type = \"text\", data = \"AQID\" }", Value("AQID"),
            MediaType::Text, 0ns, true },
        { "old null text", "output = { data = \"null\" }", Value("null"), MediaType::Value, 0ns, true },
        { "saved samples", "output = { media_type = \"table\", data = { samples = [{ a = 1 }], total_rows = 101 } }",
            Value(Dict(
                { { "samples", Value(List { Value(Dict({ { "a", Value(1) } })) }) }, { "total_rows", Value(101) } })),
            MediaType::Table, 0ns, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto const document = TARN_ASSERT_OK(toml::parse(c.text));
        auto const output = cell::Output::from_toml(*document.find("output"));
        // Also proves that a stray "error" key does not make an error output unless the media type
        // says so.
        ASSERT_NE(output.value(), nullptr);
        EXPECT_EQ(*output.value(), c.data);
        EXPECT_EQ(output.media_type, c.kind);
        EXPECT_EQ(output.execution_time, c.time);
        EXPECT_EQ(output.completed, c.completed);
        EXPECT_FALSE(output.continue_with_next);
    }
}

// Each setter returns the value it displaced, or nothing if the key was new. Setting the type
// twice shows both: first nothing, then "text/plain".
TEST(DictSetters, ReturnTheReplacedValue)
{
    Dict dict;
    EXPECT_EQ(cell::set_mime_type(dict, "text/plain"), std::nullopt);
    EXPECT_EQ(cell::set_mime_type(dict, "text/html"), Value("text/plain"));
    EXPECT_EQ(cell::set_raw_text(dict, "r"), std::nullopt);
    EXPECT_EQ(cell::set_content_bytes(dict, Bytes(std::string_view("b"))), std::nullopt);
    // The printed keys are sorted rather than in the order they were set, and the byte "b" appears
    // as its base64 form "Yg==".
    EXPECT_EQ(Value(dict).to_string(), "{\"content\": \"Yg==\", \"mime_type\": \"text/html\", \"raw_text\": \"r\"}");
}
