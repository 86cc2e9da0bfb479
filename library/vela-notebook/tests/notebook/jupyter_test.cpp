/*
 * Feeds notebook::parse_jupyter JSON documents held in string constants or built in the tests,
 * then compares the Notebook it filled with the expected cells, flags, outputs and rendered HTML.
 * A cell is reached by its place: cell_order gives the id, and that id keys both cells() and
 * outputs(). Each fixture belongs to one test, whose indexes count the cells that survive the
 * import, not the entries of the JSON list. The tests for refused documents also look at the error
 * message, and some compare the notebook with a copy taken before the call.
 */
#include "vela_notebook/notebook/jupyter.hpp"

#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/value/value.hpp>

#include <gtest/gtest.h>
#include <test_support/nesting_bomb.hpp>
#include <test_support/result.hpp>

using namespace vela_notebook;
using cell::CellFlag;
using cell::CellInput;
using notebook::FileServices;
using notebook::Notebook;
using notebook::NotebookFlag;

namespace {

// A small notebook as a Jupyter front end saves it: Markdown lines, code that printed and then failed, a display
// with an image and text, a result with a list of texts, stderr output, a heading cell and odd elements.
constexpr std::string_view fixture = R"json({
 "nbformat": 4,
 "metadata": { "kernelspec": { "name": "python3" } },
 "cells": [
  { "cell_type": "markdown", "metadata": {}, "source": ["# Title\n", "Some *text*"] },
  { "cell_type": "code", "execution_count": 1, "source": "x = 1\nprint(x)",
    "outputs": [
      { "output_type": "stream", "name": "stdout", "text": ["1\n"] },
      { "output_type": "error", "ename": "NameError", "evalue": "name 'y' is not defined", "traceback": ["..."] }
    ] },
  { "cell_type": "code", "source": ["plot()"],
    "outputs": [
      { "output_type": "display_data", "metadata": {},
        "data": { "text/plain": "<Figure>", "image/png": "iVBORw0KGgo=", "text/html": "<div>ignored</div>" } }
    ] },
  { "cell_type": "code", "source": "1 + 1",
    "outputs": [ { "output_type": "execute_result", "data": { "text/plain": ["1", "2"] } } ] },
  { "cell_type": "code", "source": "warn()",
    "outputs": [
      { "output_type": "stream", "name": "stdout", "text": ["a < b\n"] },
      { "output_type": "stream", "name": "stderr", "text": ["warning\n"] }
    ] },
  { "cell_type": "code", "source": "print('<hi>')",
    "outputs": [ { "output_type": "stream", "name": "stdout", "text": ["<hi>\n"] },
                 { "output_type": "display_data", "data": { "text/html": "<b>x</b>" } }, 7 ] },
  { "cell_type": "code", "source": "pass", "outputs": [] },
  { "cell_type": "code", "source": "json()",
    "outputs": [ { "output_type": "execute_result", "data": { "application/vnd.custom+json": { "k": 1 } } } ] },
  { "cell_type": "heading", "source": "undetected" },
  { "cell_type": "raw", "source": [] },
  { "cell_type": "raw" },
  "not a cell"
 ]
})json";

// Goes from place to id to output. Both at() calls throw when the index is out of range or the
// cell has no output, and the result of value() is dereferenced unchecked. Use it for outputs that
// hold a value; the failed cells are read through error_text() instead.
std::string const& html_of(Notebook const& notebook, std::size_t index)
{
    return notebook.outputs().at(notebook.cell_order().at(index)).value()->as_string();
}

} // namespace

TEST(JupyterImport, ImportsCellsAndRendersTheirStoredOutputs)
{
    Notebook notebook;
    // The path and both flags are set beforehand so that the checks after the import show they
    // were cleared, not that they were never there.
    notebook.file_path = "/old.vela";
    notebook.set(NotebookFlag::Modified);
    notebook.set(NotebookFlag::ReadOnly);
    TARN_ASSERT_OK(notebook::parse_jupyter(notebook, std::string(fixture), FileServices {}));

    // The fixture lists twelve entries. The two raw cells without text and the bare string are
    // dropped, which leaves nine, so the heading cell stands at index 8. The indexes below rely on
    // this count, hence the fatal assertion.
    ASSERT_EQ(notebook.cell_order().size(), 9U);
    EXPECT_FALSE(notebook.file_path.has_value());
    EXPECT_EQ(notebook.flags(), 0);

    auto const& markdown = notebook.cells().at(notebook.cell_order()[0]);
    // A source given as a list is joined with nothing in between, because the lines carry their
    // own newlines: "# Title\n" and "Some *text*" become one text.
    EXPECT_EQ(markdown.input, CellInput(cell::MarkdownInput { "# Title\nSome *text*", std::nullopt }));
    EXPECT_EQ(markdown.flags, 0) << "imported cells are neither folded nor completed";
    // A Markdown cell gets no entry in outputs() at all, unlike a code cell with an empty output
    // list, which gets an empty block (index 6 below).
    EXPECT_FALSE(notebook.outputs().contains(notebook.cell_order()[0]));

    auto const& code = notebook.cells().at(notebook.cell_order()[1]);
    EXPECT_EQ(code.input, CellInput(cell::ChatInput { "x = 1\nprint(x)" }));
    // One failing output turns the whole cell output into an error. Its text is the stream text
    // "1\n", then ename, a colon with a space, and evalue; the traceback does not appear in it.
    auto const& failed = notebook.outputs().at(notebook.cell_order()[1]);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(*failed.error_text(), "1\nNameError: name 'y' is not defined") << "what it printed stays";
    EXPECT_EQ(failed.media_type, media::MediaType::Error);

    // The image comes before the text although the JSON names the text first, and the HTML entry
    // of the same display is left out. Plain text stored as a single string is escaped and put in
    // a paragraph.
    EXPECT_EQ(html_of(notebook, 2), "<img src=\"data:image/png;base64,iVBORw0KGgo=\" /><p>&lt;Figure&gt;</p>");
    // Plain text stored as a list becomes a code block instead of a paragraph, and its items are
    // joined without a separator, so "1" and "2" read 12.
    EXPECT_EQ(html_of(notebook, 3), "<pre><code>12</code></pre>");
    EXPECT_EQ(notebook.outputs().at(notebook.cell_order()[3]).media_type, media::MediaType::Value);

    EXPECT_EQ(
        html_of(notebook, 4), "<pre><code>a &lt; b\n</code></pre><pre class=\"stderr\"><code>warning\n</code></pre>")
        << "a warning is marked text, no failure";

    // Of the three outputs of this cell only the stream leaves a trace: the display has nothing
    // but HTML data, and the number 7 is no output object.
    EXPECT_EQ(html_of(notebook, 5), "<pre><code>&lt;hi&gt;\n</code></pre>") << "HTML data falls back to the stream";
    EXPECT_EQ(html_of(notebook, 6), "<pre><code></code></pre>");
    // This result has neither text nor image, only a JSON object under a custom media type. It is
    // shown as an open details element with the key as summary and the value inside.
    EXPECT_EQ(html_of(notebook, 7), "<details tabindex=\"-1\" open=\"\"><summary>k</summary><div>1</div></details>");

    // This heading cell has no level and sits in a document of format 4. In the format 3 test
    // below a heading with a level becomes Markdown instead.
    auto const& heading = notebook.cells().at(notebook.cell_order()[8]);
    EXPECT_EQ(heading.input, CellInput(cell::RawInput { "undetected" })) << "undetectable kinds become raw, unfolded";
    EXPECT_EQ(heading.flags, 0);
    // The loop covers every stored output, the failed one included, so a new kind of imported
    // output in the fixture is checked for the mark as well.
    for (auto const& [id, output] : notebook.outputs())
        EXPECT_TRUE(output.from_file) << "the page loads nothing an imported output shows from the web by itself";
}

// What real notebooks hold beyond the plain cases: a cell that printed a log on both streams and showed a plot and
// a result, an image as base64 lines, an output made by a cell with no source, and a failure after printing.
constexpr std::string_view streams_fixture = R"json({
 "nbformat": 4,
 "cells": [
  { "cell_type": "code", "source": ["fit()\n", "print(model.predict(x))"],
    "outputs": [
      { "output_type": "stream", "name": "stdout", "text": ["epoch 1\n", "epoch 2\n"] },
      { "output_type": "stream", "name": "stderr", "text": ["slow <path>\n"] },
      { "output_type": "stream", "name": "stdout", "text": "epoch 3\n" },
      { "output_type": "display_data", "data": { "image/png": ["iVBORw0K\n", "Ggo=\n"] } },
      { "output_type": "stream", "name": "stdout", "text": ["[1 0]\n"] },
      { "output_type": "execute_result", "data": { "text/plain": "0.5" } }
    ] },
  { "cell_type": "code", "source": [], "outputs": [
      { "output_type": "display_data", "data": { "text/plain": ["shown"] } } ] },
  { "cell_type": "code", "source": "", "outputs": [] },
  { "cell_type": "code", "source": [] },
  { "cell_type": "code", "source": "train()",
    "outputs": [
      { "output_type": "stream", "name": "stderr", "text": ["warning\n"] },
      { "output_type": "error", "ename": "ValueError", "evalue": "bad" }
    ] }
 ]
})json";

TEST(JupyterImport, KeepsEveryStreamBesideResultsAndCellsThatOnlyHaveOutputs)
{
    Notebook notebook;
    TARN_ASSERT_OK(notebook::parse_jupyter(notebook, std::string(streams_fixture), FileServices {}));
    // Five entries give four cells. The fourth entry has an empty source and no `outputs` key and
    // is dropped, while the third has an empty `outputs` list and stays. So the presence of the
    // key decides, not whether the list holds anything.
    ASSERT_EQ(notebook.cell_order().size(), 4U) << "an empty source without outputs is dropped, with outputs kept";

    // The pieces follow the order of the JSON list. The stdout text after the stderr block gets
    // its own block rather than joining the first one. The image arrives as two base64 lines, and
    // their newlines must go for the data URL to read iVBORw0KGgo=.
    EXPECT_EQ(html_of(notebook, 0),
        "<pre><code>epoch 1\nepoch 2\n</code></pre><pre class=\"stderr\"><code>slow &lt;path&gt;\n</code></pre>"
        "<pre><code>epoch 3\n</code></pre><img src=\"data:image/png;base64,iVBORw0KGgo=\" />"
        "<pre><code>[1 0]\n</code></pre><p>0.5</p>");
    EXPECT_EQ(notebook.cells().at(notebook.cell_order()[1]).input, CellInput(cell::ChatInput { "" }));
    EXPECT_EQ(html_of(notebook, 1), "<pre><code>shown</code></pre>");
    EXPECT_EQ(html_of(notebook, 2), "<pre><code></code></pre>");
    // Text from stderr also goes in front of the failure. It stands there as plain text, without
    // the stderr markup it gets in the rendered HTML of a cell that did not fail.
    auto const& failed = notebook.outputs().at(notebook.cell_order()[3]);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(*failed.error_text(), "warning\nValueError: bad");
}

// A notebook in format 3: cells in a worksheet, code under `input`, results under short keys, streams named by
// `stream`, errors as `pyerr`, heading cells with a level.
constexpr std::string_view format_3_fixture = R"json({
 "nbformat": 3,
 "nbformat_minor": 0,
 "metadata": { "name": "old" },
 "worksheets": [ { "cells": [
  { "cell_type": "heading", "level": 2, "metadata": {}, "source": ["Results"] },
  { "cell_type": "markdown", "metadata": {}, "source": ["Some *text*"] },
  { "cell_type": "code", "collapsed": false, "input": ["x = 2\n", "x"], "language": "python", "prompt_number": 3,
    "outputs": [
      { "output_type": "stream", "stream": "stdout", "text": ["hi\n"] },
      { "output_type": "pyout", "prompt_number": 3, "text": ["2"], "metadata": {} },
      { "output_type": "display_data", "png": "iVBORw0KGgo=", "text": ["<Figure>"] }
    ] },
  { "cell_type": "code", "input": ["1/0"], "outputs": [
      { "output_type": "pyerr", "ename": "ZeroDivisionError", "evalue": "division by zero", "traceback": [] } ] }
 ] } ]
})json";

TEST(JupyterImport, ReadsTheWorksheetsOfFormatThree)
{
    Notebook notebook;
    TARN_ASSERT_OK(notebook::parse_jupyter(notebook, std::string(format_3_fixture), FileServices {}));
    ASSERT_EQ(notebook.cell_order().size(), 4U);
    // The lambda returns the input by value, so each call hands out a copy that does not depend on
    // the notebook's maps.
    auto const input_of = [&](std::size_t index) { return notebook.cells().at(notebook.cell_order()[index]).input; };
    // The heading level becomes that many number signs and a space before the text: level 2 turns
    // "Results" into "## Results".
    EXPECT_EQ(input_of(0), CellInput(cell::MarkdownInput { "## Results", std::nullopt }));
    EXPECT_EQ(input_of(1), CellInput(cell::MarkdownInput { "Some *text*", std::nullopt }));
    EXPECT_EQ(input_of(2), CellInput(cell::ChatInput { "x = 2\nx" }));
    // The short keys lead to the same HTML as the media types of format 4: `text` becomes a code
    // block when it is a list, and `png` becomes an image placed before the text of its display.
    EXPECT_EQ(html_of(notebook, 2),
        "<pre><code>hi\n</code></pre><pre><code>2</code></pre>"
        "<img src=\"data:image/png;base64,iVBORw0KGgo=\" /><pre><code>&lt;Figure&gt;</code></pre>");
    auto const& failed = notebook.outputs().at(notebook.cell_order()[3]);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(*failed.error_text(), "ZeroDivisionError: division by zero");

    // The notebook holds a cell before the call, so an import that emptied or partly filled it
    // before failing would show in the comparison.
    Notebook refused;
    refused.add_cell(notebook::CellId::now_v7(), cell::Cell { cell::RawInput { "kept" }, 0 });
    auto const before = refused;
    // Here a `worksheets` value of the wrong kind is an error, whereas a `cells` value of the
    // wrong kind, in the cases of the next test, is accepted and changes nothing.
    auto const read = notebook::parse_jupyter(refused, R"({"nbformat": 3, "worksheets": {}})", FileServices {});
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(read.error().message(), "fail to import a notebook of format 3: `worksheets` is not a list");
    EXPECT_EQ(refused, before);
}

TEST(JupyterImport, RejectsWhatIsNotAJsonObjectAndKeepsTheNotebook)
{
    struct Case {
        char const* name;
        std::string content;
        bool fails;
    };
    // The last two rows are JSON objects without a usable list of cells. They report success, yet
    // the notebook must stay as it was, so success alone does not mean that something was
    // imported. In the third row the byte 0xff can never occur in UTF-8.
    Case const cases[] = {
        { "top-level array", "[1, 2]", true },
        { "not JSON", "{\"cells\": [", true },
        { "not UTF-8", "{\"cells\": [{\"source\": \"\xff\"}]}", true },
        { "object without cells", "{\"metadata\": {}}", false },
        { "cells not an array", "{\"cells\": {}}", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        notebook.add_cell(notebook::CellId::now_v7(), cell::Cell { cell::RawInput { "kept" }, 0 });
        notebook.file_path = "/a.vela";
        // The copy is taken once the cell and the path are in place, and the comparison at the end
        // runs for accepted and refused content alike.
        auto const before = notebook;
        auto const read = notebook::parse_jupyter(notebook, c.content, FileServices {});
        EXPECT_EQ(read.is_error(), c.fails);
        if (read.is_error()) {
            EXPECT_FALSE(read.error().message().empty());
        }
        EXPECT_EQ(notebook, before);
    }
}

TEST(JupyterImport, RefusesNestingBombsAndImportsDeepTextAsText)
{
    using test_support::nesting_bomb;
    // The document itself nested a megabyte deep, in each place a reader walks: refused by the JSON reader.
    std::string const refused[] = {
        nesting_bomb("[", "1", "]"),
        "{\"cells\": " + nesting_bomb("[", "{}", "]") + "}",
        "{\"cells\": [{\"cell_type\": \"code\", \"source\": \"x\", \"outputs\": [{\"output_type\": \"execute_result\", "
        "\"data\": "
            + nesting_bomb("{\"a\": ", "1", "}") + "}]}]}",
        "{\"metadata\": " + nesting_bomb("{\"a\": ", "1", "}") + ", \"cells\": []}",
    };
    for (auto const& content : refused) {
        // Only the first 60 characters name the case, since the whole content would put about a
        // megabyte into a failure message.
        SCOPED_TRACE(content.substr(0, 60));
        Notebook notebook;
        auto const read = notebook::parse_jupyter(notebook, content, FileServices {});
        // The assertion is fatal because the next line reads error(), which is there only when the
        // import failed.
        ASSERT_TRUE(read.is_error());
        EXPECT_NE(read.error().message().find("nesting too deep"), std::string_view::npos) << read.error().message();
    }
    // Sources nested a megabyte deep are only text to the importer: the cell arrives and renders to an error or a
    // bounded formula, and nothing breaks.
    std::string const sources[] = {
        nesting_bomb(">", " x", ""),
        "$" + nesting_bomb("{", "x", "}") + "$",
        nesting_bomb("- ", "x", ""),
    };
    for (auto const& source : sources) {
        SCOPED_TRACE(source.substr(0, 20));
        // The source goes into the JSON string without escaping. That works because the sources
        // above contain no quote, backslash or control character; one that does would have to be
        // escaped here first.
        std::string content = "{\"cells\": [{\"cell_type\": \"markdown\", \"source\": \"";
        content += source;
        content += "\"}]}";
        Notebook notebook;
        TARN_ASSERT_OK(notebook::parse_jupyter(notebook, content, FileServices {}));
        ASSERT_EQ(notebook.cell_order().size(), 1U);
    }
}
