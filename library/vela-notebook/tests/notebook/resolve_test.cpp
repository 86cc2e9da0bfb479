#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <vela_notebook/notebook/notebook.hpp>

namespace vela_notebook::notebook {
namespace {

    using cell::CellType;
    using value::Dict;
    using value::Value;

    // A notebook whose cells have the given outputs, top to bottom, followed by one cell without output.
    struct Fixture {
        Notebook notebook;
        std::vector<CellId> ids;

        explicit Fixture(std::vector<std::variant<Value, cell::ErrorText>> outputs)
        {
            for (auto& data : outputs) {
                auto const cell_id = add_cell(CellType::Raw, "");
                cell::Output output;
                output.data = std::move(data);
                notebook.outputs.emplace(cell_id, std::move(output));
            }
        }

        CellId add_cell(CellType type, std::string text)
        {
            auto const cell_id = CellId::now_v7();
            notebook.cell_order.push_back(cell_id);
            notebook.cells.emplace(cell_id, cell::CellInput::from_kind(type, std::move(text)));
            ids.push_back(cell_id);
            return cell_id;
        }
    };

    Dict dict(Dict::Entries entries)
    {
        return Dict(std::move(entries));
    }

    cell::CellParameters asking(std::vector<std::string> names, bool only_named = true)
    {
        return { {}, std::move(names), only_named };
    }

    TEST(NotebookCellContext, TheNearestValueWins)
    {
        Fixture fixture({ dict({ { "a", 2 }, { "b", 2 } }), cell::ErrorText { "failed" }, Value(),
            dict({ { "a", 1 }, { "a.b", "dotted" } }) });
        auto const last = fixture.add_cell(CellType::Raw, "");
        auto const& notebook = fixture.notebook;

        struct Case {
            std::string_view name;
            cell::CellParameters parameters;
            Dict context;
        };
        Case const cases[] = {
            { "nearest dict wins", asking({ "a", "b" }), dict({ { "a", 1 }, { "b", 2 } }) },
            { "dotted names match whole keys", asking({ "a.b" }), dict({ { "a.b", "dotted" } }) },
            { "input is the nearest value and is not spread", asking({ "input", "a" }),
                dict({ { "input", dict({ { "a", 1 }, { "a.b", "dotted" } }) }, { "a", 2 } }) },
            { "everything without built-ins", asking({}, false),
                dict({ { "a", 1 }, { "a.b", "dotted" }, { "b", 2 } }) },
            { "nothing asked", asking({ "zzz" }), Dict() },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(notebook.cell_context(last, c.parameters), c.context);
        }
    }

    TEST(NotebookCellContext, NullCanBeInputAndErrorsAreSkipped)
    {
        Fixture fixture({ Value(7), Value(), cell::ErrorText { "failed" } });
        auto const last = fixture.add_cell(CellType::Raw, "");
        EXPECT_EQ(fixture.notebook.cell_context(last, asking({ "input" })), dict({ { "input", Value() } }));
    }

    TEST(NotebookCellContext, NotebookPathsWinAndUnknownCellsGetOnlyThem)
    {
        Fixture fixture({ dict({ { "working_dir", "from output" } }) });
        auto const last = fixture.add_cell(CellType::Raw, "");
        fixture.notebook.working_dir = "/work/folder";
        cell::CellParameters parameters { { "working_dir", "file_path" }, {}, true };
        auto const expected = dict({ { "working_dir", "/work/folder" } });
        EXPECT_EQ(fixture.notebook.cell_context(last, parameters), expected);
        EXPECT_EQ(fixture.notebook.cell_context(CellId::now_v7(), parameters), expected);
    }

    TEST(NotebookResolveCell, RendersTheSourceOnlyWhenTheTemplateWorks)
    {
        struct Case {
            std::string_view source;
            std::optional<std::string_view> resolved;
        };
        Case const cases[] = {
            { "x={{ x }} y={{ y }}", "x=1 y=" },
            { "{{ x }} and #{ x }", "1 and #{ x }" },
            { "{{ y }}", std::nullopt }, // nothing in the context: no rendering at all
            { "{{ x }}{{ y.z }}", std::nullopt }, // an attribute of an undefined name fails the template
            { "{{ x }}{% if %}", std::nullopt },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            Fixture fixture({ dict({ { "x", 1 } }) });
            auto const cell_id = fixture.add_cell(CellType::Raw, std::string(c.source));
            auto node = fixture.notebook.cells.extract(cell_id);
            auto const message = fixture.notebook.resolve_cell(cell_id, node.mapped().input);
            EXPECT_EQ(message.cell_id, cell_id);
            EXPECT_EQ(message.resolved_source, c.resolved);
            EXPECT_TRUE(fixture.notebook.has(NotebookFlag::Evaluating));
        }
    }

    TEST(NotebookResolveCell, HandsTheContextToTheInputByKind)
    {
        Fixture fixture({ dict({ { "x", 1 }, { "other", 2 } }) });
        fixture.notebook.canvas_width = "10cm";
        auto const vela = fixture.add_cell(CellType::Vela, "{{ x }}!");
        auto const script = fixture.add_cell(CellType::JavaScript, "let y = 1");
        auto const typst = fixture.add_cell(CellType::Typst, "= #{ x }");

        auto vela_cell = fixture.notebook.cells.at(vela);
        auto const message = fixture.notebook.resolve_cell(vela, vela_cell.input);
        EXPECT_EQ(message.resolved_source, "1!");
        EXPECT_EQ(vela_cell.input.get_if<cell::VelaInput>()->context, dict({ { "x", 1 } }));

        // Everything above reaches a script, whether its source names it or not.
        auto script_cell = fixture.notebook.cells.at(script);
        auto const script_message = fixture.notebook.resolve_cell(script, script_cell.input);
        EXPECT_FALSE(script_message.resolved_source.has_value());
        EXPECT_EQ(script_cell.input.get_if<cell::JavaScriptInput>()->context, dict({ { "other", 2 }, { "x", 1 } }));

        auto typst_cell = fixture.notebook.cells.at(typst);
        auto const typst_message = fixture.notebook.resolve_cell(typst, typst_cell.input);
        EXPECT_EQ(typst_message.resolved_source, "= #{ x }");
        EXPECT_EQ(
            typst_cell.input.get_if<cell::TypstInput>()->context, dict({ { "canvas_width", "10cm" }, { "x", 1 } }));
    }

    TEST(NotebookChatMessages, HoldThePromptAndTheCellsAboveTheRunningOne)
    {
        Fixture fixture({});
        auto& notebook = fixture.notebook;
        notebook.system_prompt = "Be kind.";
        auto add = [&](CellType type, std::string source, std::variant<Value, cell::ErrorText> data) {
            auto const cell_id = fixture.add_cell(type, std::move(source));
            cell::Output output;
            output.data = std::move(data);
            notebook.set_output(cell_id, std::move(output));
            return cell_id;
        };
        add(CellType::Markdown, "# Notes", Value("<h1>Notes</h1>"));
        add(CellType::Vela, "5!", Value("120"));
        add(CellType::Value, "null", Value()); // renders as HTML of its own: skipped
        add(CellType::Value, "[1]", Value(value::List { 1 }));
        auto const running = add(CellType::Chat, "what now?", Value("later"));
        add(CellType::Raw, "below", Value("below"));
        auto node = notebook.cells.extract(running);

        auto message = [](std::string_view role, std::string_view content) {
            return Value(dict({ { "role", role }, { "content", content } }));
        };
        value::List const expected = { message("system", "Be kind."), message("system", "# Notes"),
            message("user", "5!"), message("assistant", "120"), message("user", "[1]"), message("assistant", "[1]") };
        EXPECT_EQ(notebook.chat_messages(), expected);
    }

} // namespace
} // namespace vela_notebook::notebook
