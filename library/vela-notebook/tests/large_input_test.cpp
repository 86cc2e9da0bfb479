// Every reader of outside input, given megabytes of large or hostile text, finishes with its result or its error.
#include "schema/rss.hpp"

#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/notebook/file_format.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/jupyter.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/application/ini.hpp>

#include <platform/template/engine.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

using namespace vela_notebook;

namespace {

constexpr std::size_t input_bytes = std::size_t { 10 } << 20;

// Shapes whose nodes each send a pass back over their line: a few megabytes finish in seconds when each step is
// linear, and take minutes when a step reads the rest of the line again.
constexpr std::size_t one_line_bytes = std::size_t { 4 } << 20;
// Unclosed emphasis makes an element of every few bytes, each one sanitised: a megabyte is already a large page.
constexpr std::size_t emphasis_bytes = std::size_t { 1 } << 20;

// `part` repeated to at least `bytes` (ten megabytes unless told), between `start` and `end`.
std::string large(
    std::string_view part, std::string_view start = {}, std::string_view end = {}, std::size_t bytes = input_bytes)
{
    std::string text(start);
    text.reserve(bytes + part.size() + end.size());
    while (text.size() < bytes)
        text.append(part);
    text.append(end);
    return text;
}

// A table of distinct keys `k0 = 0`, `k1 = 1`, … of at least `bytes`, under `start`: each key is looked up among
// those before it as it is stored.
std::string many_keys(std::string_view start, std::size_t bytes)
{
    std::string text(start);
    text.reserve(bytes + 32);
    for (std::size_t key = 0; text.size() < bytes; ++key)
        text.append("k").append(std::to_string(key)).append(" = ").append(std::to_string(key)).append("\n");
    return text;
}

// What a reader gave: none when it read the input, else its error's text.
using Read = std::function<std::optional<std::string>(std::string const& input)>;

template<typename R> std::optional<std::string> error_of(R const& result)
{
    if (!result.is_error())
        return std::nullopt;
    return std::string(result.error().message());
}

std::optional<std::string> read_markdown(std::string const& input)
{
    return error_of(markdown::markdown_to_html(input, markdown::HtmlTrust::Untrusted));
}

std::optional<std::string> read_notebook(std::string const& input)
{
    notebook::Notebook notebook;
    return error_of(notebook::parse_notebook_toml(notebook, input, notebook::FileServices {}));
}

std::optional<std::string> read_jupyter(std::string const& input)
{
    notebook::Notebook notebook;
    return error_of(notebook::parse_jupyter(notebook, input, notebook::FileServices {}));
}

std::optional<std::string> read_feed(std::string const& input)
{
    auto items = schema::parse_rss_items(input);
    if (items.is_error())
        return std::string(items.error().message());
    (void)schema::render_rss_items(items.release_value());
    return std::nullopt;
}

std::optional<std::string> read_csv(std::string const& input)
{
    return error_of(value::read_csv_records(input, ',', value::CsvQuoting::On));
}

std::optional<std::string> read_ini(std::string const& input)
{
    // The settings reader never fails; what it read is written again.
    (void)tarn_core::application::write_ini(tarn_core::application::parse_ini(input));
    return std::nullopt;
}

std::optional<std::string> read_template(std::string const& input)
{
    platform::template_engine::Value::Map const context {
        { "name", platform::template_engine::Value(std::string("cell")) },
        { "items",
            platform::template_engine::Value(
                platform::template_engine::Value::List { platform::template_engine::Value(std::string("a")) }) },
    };
    auto const rendered = platform::template_engine::render(input, context);
    return rendered.error;
}

} // namespace

TEST(LargeInput, EveryReaderFinishesWithItsResultOrItsError)
{
    enum class Outcome { Result, Error };
    struct Case {
        std::string_view name;
        Read read;
        std::string input;
        Outcome outcome;
        std::size_t bytes = input_bytes;
    };
    Case const cases[] = {
        { "Markdown document", read_markdown,
            large("# Title\n\nSome *text* with `code` and [a link](https://a.test).\n\n"), Outcome::Result },
        { "Markdown of raw HTML", read_markdown, large("<div><img src=x onerror=alert(1)><b>"), Outcome::Result },
        { "Markdown of one line of backticks", read_markdown, large("` ``"), Outcome::Result },
        { "Markdown of one line of empty links", read_markdown, large("[]()", {}, {}, one_line_bytes), Outcome::Result,
            one_line_bytes },
        { "Markdown of one line of unclosed link destinations", read_markdown, large("[a](<", {}, {}, one_line_bytes),
            Outcome::Result, one_line_bytes },
        { "Markdown of unclosed emphasis", read_markdown, large("*_", {}, {}, emphasis_bytes), Outcome::Result,
            emphasis_bytes },
        { "notebook of one long source", read_notebook, large("x", "[[cells]]\ntype = \"raw\"\nsource = \"", "\"\n"),
            Outcome::Result },
        { "notebook of many cells", read_notebook, large("[[cells]]\ntype = \"raw\"\nsource = \"1\"\n"),
            Outcome::Result },
        { "notebook of one table of many keys", read_notebook, many_keys("[metadata]\n", one_line_bytes),
            Outcome::Result, one_line_bytes },
        { "notebook of an unclosed string", read_notebook, large("x", "[[cells]]\nsource = \""), Outcome::Error },
        { "notebook of nested arrays", read_notebook, large("[", "a = "), Outcome::Error },
        { "Jupyter notebook of many cells", read_jupyter,
            large("{\"cell_type\": \"code\", \"source\": [\"x = 1\\n\"], \"metadata\": {}, \"outputs\": []},",
                "{\"nbformat\": 4, \"cells\": [", "{\"cell_type\": \"markdown\", \"source\": \"end\"}]}"),
            Outcome::Result },
        { "Jupyter notebook of nested arrays", read_jupyter, large("["), Outcome::Error },
        { "Jupyter notebook of an unclosed string", read_jupyter, large("x", "{\"cells\": \""), Outcome::Error },
        { "feed of many items", read_feed,
            large("<item><title>T &amp; U</title><link>https://a.test/</link><description>d</description></item>",
                "<rss version=\"2.0\"><channel>", "</channel></rss>"),
            Outcome::Result },
        { "feed of nested elements", read_feed, large("<a>", "<rss><channel><item>"), Outcome::Error },
        { "feed of an unclosed comment", read_feed, large("x", "<rss><!--"), Outcome::Error },
        { "CSV of many rows", read_csv, large("1,\"two, three\",4.5\n", "a,b,c\n"), Outcome::Result },
        { "CSV of one unclosed quote", read_csv, large("x", "a\n\""), Outcome::Error },
        { "settings of many keys", read_ini, large("key = value\n", "[Section]\n"), Outcome::Result },
        { "settings of one line of brackets", read_ini, large("["), Outcome::Result },
        { "template of many substitutions", read_template, large("{{ name }} {% for i in items %}{{ i }}{% endfor %}"),
            Outcome::Result },
        { "template of nested blocks", read_template, large("{% if name %}"), Outcome::Error },
        { "template of an unclosed tag", read_template, large("x", "{{ "), Outcome::Error },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        ASSERT_GE(c.input.size(), c.bytes);
        auto const error = c.read(c.input);
        if (c.outcome == Outcome::Result) {
            EXPECT_FALSE(error.has_value()) << *error;
        } else {
            ASSERT_TRUE(error.has_value());
            // A clear error: a sentence of its own, not the input echoed back.
            EXPECT_FALSE(error->empty());
            EXPECT_LT(error->size(), 1000u) << error->substr(0, 200);
        }
    }
}
