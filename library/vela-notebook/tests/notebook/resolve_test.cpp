/*
 * Tests how a notebook prepares a cell to run from the outputs above it. cell_context() looks
 * upwards from the cell, nearest output first, for the names its parameters ask for.
 * resolve_cell() renders the source with those values, stores in the input what its kind needs and
 * returns the message used for evaluation; for a chat cell the stored part is a conversation built
 * from the cells above. Fixture stacks cells with given outputs, while run_cell() resolves,
 * evaluates and stores in that order so that later cells see earlier results. One test follows the
 * conversation into the requests a fake service receives.
 */
#include "cell/context_hooks.hpp"
#include "chat/cell.hpp"
#include "support/fake_chat_service.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/notebook/file_format.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/sql/evaluator.hpp>

#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

namespace vela_notebook::notebook {
namespace {

    using cell::CellType;
    using value::Dict;
    using value::Value;

    // A notebook whose cells have the given outputs, top to bottom, followed by one cell without output.
    struct Fixture {
        Notebook notebook;
        // Ids in the order of adding, which is top to bottom in the notebook: ids[0] is the top
        // cell, and cells added after construction are listed too.
        std::vector<CellId> ids;

        // Each entry is either a value or an error text and becomes the data of one raw cell with
        // an empty source.
        explicit Fixture(std::vector<std::variant<Value, cell::ErrorText>> outputs)
        {
            for (auto& data : outputs) {
                auto const cell_id = add_cell(CellType::Raw, "");
                cell::Output output;
                output.data = std::move(data);
                notebook.set_output(cell_id, std::move(output));
            }
        }

        CellId add_cell(CellType type, std::string text)
        {
            auto const cell_id = CellId::now_v7();
            notebook.add_cell(cell_id, cell::CellInput::from_kind(type, std::move(text)));
            ids.push_back(cell_id);
            return cell_id;
        }
    };

    // Gives a braced list of entries its type, so that it can stand where a value or a variant is
    // expected.
    Dict dict(Dict::Entries entries)
    {
        return Dict(std::move(entries));
    }

    // Fills the second list of names and leaves the first, the names the cell's kind asks for,
    // empty. With only_named false, the context takes in everything found above, not just the
    // names listed.
    cell::CellParameters asking(std::vector<std::string> names, bool only_named = true)
    {
        return { {}, std::move(names), only_named };
    }

    TEST(NotebookCellContext, TheNearestValueWins)
    {
        // Seen from the bottom, the walk meets the dict with "a" = 1, then null, then the error,
        // then the dict with "a" = 2. Finding "b" means passing over the two in the middle.
        Fixture fixture({ dict({ { "a", 2 }, { "b", 2 } }), cell::ErrorText { "failed" }, Value(),
            dict({ { "a", 1 }, { "a.b", "dotted" } }) });
        // The context is asked for this cell, which has no output of its own and sits below the
        // others.
        auto const last = fixture.add_cell(CellType::Raw, "");
        auto const& notebook = fixture.notebook;

        struct Case {
            std::string_view name;
            cell::CellParameters parameters;
            Dict context;
        };
        // The output taken as "input" is not searched for other names, so in the third case "a" is
        // 2, from the top dict, and not 1. The key "a.b" is matched as a whole; it does not mean
        // an entry "b" inside "a". A name that no output holds is left out of the result.
        Case const cases[] = {
            { "nearest dict wins", asking({ "a", "b" }), dict({ { "a", 1 }, { "b", 2 } }) },
            { "dotted names match whole keys", asking({ "a.b" }), dict({ { "a.b", "dotted" } }) },
            { "input is the nearest value and is not spread", asking({ "input", "a" }),
                dict({ { "input", dict({ { "a", 1 }, { "a.b", "dotted" } }) }, { "a", 2 } }) },
            { "everything without built-ins", asking({}, false),
                dict({ { "a", 1 }, { "a.b", "dotted" }, { "b", 2 } }) },
            { "nothing asked", asking({ "zzz" }), Dict() },
            { "no name at all", asking({}), Dict() },
            { "a name the kind asks for", cell::CellParameters { { "b" }, {}, true }, dict({ { "b", 2 } }) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(notebook.cell_context(last, c.parameters), c.context);
        }
    }

    TEST(NotebookCellContext, NullCanBeInputAndErrorsAreSkipped)
    {
        // From the bottom, the error is passed over and the null counts as the nearest value, so
        // the input is null and the 7 above it is not reached.
        Fixture fixture({ Value(7), Value(), cell::ErrorText { "failed" } });
        auto const last = fixture.add_cell(CellType::Raw, "");
        EXPECT_EQ(fixture.notebook.cell_context(last, asking({ "input" })), dict({ { "input", Value() } }));
    }

    // The outputs of `Fixture`, however they reach a notebook: each way must leave the notebook able to find their
    // keys, and the walk must go on until every name asked for (some twice) is found, the farthest last.
    TEST(NotebookCellContext, FindsEveryKeyHoweverTheOutputsCameIn)
    {
        // The name "b" exists only in the top output, so finding it takes the walk past a dict, a
        // number, an error and another dict.
        std::vector<std::variant<Value, cell::ErrorText>> const outputs { dict({ { "a", "far" }, { "b", "far" } }),
            dict({ { "c", 3 } }), cell::ErrorText { "failed" }, Value(5), dict({ { "a", "near" } }) };
        Fixture const stored(outputs);
        auto const last = CellId::now_v7();
        // Takes the notebook by value and adds the same empty cell at the bottom, so the cases can
        // be asked about one id.
        auto const with_last_cell = [&](Notebook notebook) {
            notebook.add_cell(last, cell::CellInput::from_kind(CellType::Raw, ""));
            return notebook;
        };
        // Passes each output along with its cell, instead of storing it in a second step.
        auto const added = [&] {
            Notebook notebook;
            for (auto const cell_id : stored.ids) {
                notebook.add_cell(cell_id, stored.notebook.cells().at(cell_id), stored.notebook.outputs().at(cell_id));
            }
            return notebook;
        };
        auto const read_back = [&] {
            // A cell without a source is not written.
            Notebook written;
            for (auto const cell_id : stored.ids) {
                // Reuses the ids so that the outputs can be compared after reading, and gives each
                // cell a text because the stored ones have an empty source.
                written.add_cell(cell_id, cell::CellInput::from_kind(CellType::Raw, "text"));
                auto output = stored.notebook.outputs().at(cell_id);
                // Errors and dicts are given the media type that fits their data; the plain 5
                // keeps the default.
                if (output.is_error())
                    output.media_type = media::MediaType::Error;
                else if (output.value()->if_dict())
                    output.media_type = media::MediaType::Dictionary;
                written.set_output(cell_id, std::move(output));
            }
            Notebook read;
            auto const parsed = parse_notebook_toml(read, written.to_toml(), {});
            // EXPECT is used because the lambda returns a value, which rules out ASSERT. The
            // streamed message is evaluated only on failure, when there is an error to read.
            EXPECT_FALSE(parsed.is_error()) << parsed.error().message();
            EXPECT_EQ(read.outputs(), written.outputs());
            return read;
        };
        // The key "gone" belongs to an output dropped by the reset; the cases ask for it below and
        // must not get it.
        auto const stored_again_after_a_reset = [&] {
            Notebook notebook;
            cell::Output gone;
            gone.data = dict({ { "gone", 1 } });
            notebook.add_cell(CellId::now_v7(), cell::CellInput::from_kind(CellType::Raw, ""), gone);
            notebook.reset();
            for (auto const cell_id : stored.ids) {
                notebook.add_cell(cell_id, stored.notebook.cells().at(cell_id));
                notebook.set_output(cell_id, stored.notebook.outputs().at(cell_id));
            }
            return notebook;
        };
        auto const assigned = [&] {
            Notebook notebook;
            // Assigning to an existing notebook goes through the assignment operator; initializing
            // it from the other one would test the copy constructor instead.
            notebook = stored.notebook;
            return notebook;
        };
        struct Case {
            std::string_view name;
            Notebook notebook;
        };
        Case const cases[] = {
            { "outputs stored", with_last_cell(stored.notebook) },
            { "cells added with their outputs", with_last_cell(added()) },
            { "read back from the notebook's text", with_last_cell(read_back()) },
            { "stored again after a reset", with_last_cell(stored_again_after_a_reset()) },
            { "assigned from another notebook", with_last_cell(assigned()) },
        };
        // "a" is asked for three times and "b" twice across the two lists, yet each appears once
        // in the result. "zzz" is in no output and no working folder is set, so neither gets an
        // entry. The nearest "a" wins over the far one.
        cell::CellParameters const parameters { { "b", "working_dir", "a" }, { "a", "zzz", "c", "b", "a" }, true };
        auto const expected = dict({ { "a", "near" }, { "c", 3 }, { "b", "far" } });
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.notebook.cell_context(last, parameters), expected);
            // The bottom dict becomes "input", and "b" still comes from the top output.
            EXPECT_EQ(c.notebook.cell_context(last, asking({ "input", "b", "gone" })),
                dict({ { "input", dict({ { "a", "near" } }) }, { "b", "far" } }));
        }
    }

    // Three ways for a key to become stale: "x" by a new dict in its place, "y" by removing the
    // output, and "z" by a text, which has no keys.
    TEST(NotebookCellContext, KeysOfOutputsReplacedOrRemovedFindNothing)
    {
        Fixture fixture({ dict({ { "x", 1 } }), dict({ { "y", 1 } }), dict({ { "z", 1 } }) });
        auto& notebook = fixture.notebook;
        auto const last = fixture.add_cell(CellType::Raw, "");
        cell::Output replaced;
        replaced.data = dict({ { "w", 2 } });
        notebook.set_output(fixture.ids[0], replaced);
        ASSERT_TRUE(notebook.remove_output(fixture.ids[1]));
        cell::Output text;
        text.data = Value("text");
        notebook.set_output(fixture.ids[2], text);
        EXPECT_EQ(notebook.cell_context(last, asking({ "x", "y", "z", "w" })), dict({ { "w", 2 } }));
        // With "w" no longer asked for, the stale names alone must give an empty context.
        EXPECT_EQ(notebook.cell_context(last, asking({ "x", "y", "z" })), Dict());
    }

    TEST(NotebookCellContext, NotebookPathsWinAndUnknownCellsGetOnlyThem)
    {
        Fixture fixture({ dict({ { "working_dir", "from output" } }) });
        auto const last = fixture.add_cell(CellType::Raw, "");
        // The notebook's own folder takes precedence over the output's entry of the same name.
        fixture.notebook.working_dir = "/work/folder";
        // The notebook has no file path here, so "file_path" is left out of the result and does
        // not appear as null.
        cell::CellParameters parameters { { "working_dir", "file_path" }, {}, true };
        auto const expected = dict({ { "working_dir", "/work/folder" } });
        EXPECT_EQ(fixture.notebook.cell_context(last, parameters), expected);
        // A new id names no cell, so there is nothing above it to search, but the notebook's own
        // folder is still handed over.
        EXPECT_EQ(fixture.notebook.cell_context(CellId::now_v7(), parameters), expected);
    }

    TEST(NotebookResolveCell, RendersTheSourceOnlyWhenTheTemplateWorks)
    {
        struct Case {
            std::string_view source;
            // Without a value, the message carries no rendered source; resolving the cell still
            // gives a message.
            std::optional<std::string_view> resolved;
        };
        // With "x" = 1 in the context, the unknown "y" in the first source renders as empty text,
        // giving "x=1 y=". In a raw cell, #{ x } is not template syntax and stays as written.
        Case const cases[] = {
            { "x={{ x }} y={{ y }}", "x=1 y=" },
            { "{{ x }} and #{ x }", "1 and #{ x }" },
            { "{{ y }}", std::nullopt }, // nothing in the context: no rendering at all
            { "{{ x }}{{ y.z }}", std::nullopt }, // an attribute of an undefined name fails the template
            { "{{ x }}{% if %}", std::nullopt },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.source);
            // A new notebook for each case keeps the Evaluating flag checked below from being left
            // over from the case before.
            Fixture fixture({ dict({ { "x", 1 } }) });
            auto const cell_id = fixture.add_cell(CellType::Raw, std::string(c.source));
            auto const message = fixture.notebook.resolve_cell(cell_id);
            ASSERT_TRUE(message);
            EXPECT_EQ(message->cell_id, cell_id);
            EXPECT_EQ(message->resolved_source, c.resolved);
            // The flag is set even when the template fails, so a missing rendering does not mean
            // that the cell was not started.
            EXPECT_TRUE(fixture.notebook.has(NotebookFlag::Evaluating));
        }
    }

    TEST(NotebookResolveCell, HandsTheContextToTheInputByKind)
    {
        Fixture fixture({ dict({ { "x", 1 }, { "other", 2 } }) });
        fixture.notebook.canvas_width = "10cm";
        // The source names "x" but not "other", so the stored context below holds "x" alone.
        auto const vela = fixture.add_cell(CellType::Vela, "{{ x }}!");
        auto const script = fixture.add_cell(CellType::JavaScript, "let y = 1");
        auto const typst = fixture.add_cell(CellType::Typst, "= #{ x }");

        // Resolving changes the cell in the notebook as well as returning a message, so both are
        // checked.
        auto const message = *fixture.notebook.resolve_cell(vela);
        auto const& vela_cell = fixture.notebook.cells().at(vela);
        EXPECT_EQ(message.resolved_source, "1!");
        EXPECT_EQ(vela_cell.input.get_if<cell::VelaInput>()->context, dict({ { "x", 1 } }));

        // Everything above reaches a script, whether its source names it or not.
        auto const script_message = *fixture.notebook.resolve_cell(script);
        auto const& script_cell = fixture.notebook.cells().at(script);
        // A script gets its values through the context, and its message has no rendered source.
        EXPECT_FALSE(script_message.resolved_source.has_value());
        EXPECT_EQ(script_cell.input.get_if<cell::JavaScriptInput>()->context, dict({ { "other", 2 }, { "x", 1 } }));

        auto const typst_message = *fixture.notebook.resolve_cell(typst);
        auto const& typst_cell = fixture.notebook.cells().at(typst);
        // There is no {{ }} to fill in, so the rendered text equals the source; unlike the
        // script's message, this one does carry it.
        EXPECT_EQ(typst_message.resolved_source, "= #{ x }");
        // A Typst input keeps only its display settings from the context; the canvas width becomes its page width.
        EXPECT_EQ(typst_cell.input.get_if<cell::TypstInput>()->context, dict({ { "page_width", "10cm" } }));
    }

    // A Markdown cell gives its source, not its HTML, as a system message. The other kinds used
    // here give a pair: the source from the user and the output from the assistant, as in "5!" and
    // "120".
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
        // This cell already has an output, but neither its own question nor "later" may appear
        // among its messages.
        auto const running = add(CellType::Chat, "what now?", Value("later"));
        add(CellType::Raw, "below", Value("below"));
        // Resolving is what fills in the messages that are read from the stored input below.
        ASSERT_TRUE(notebook.resolve_cell(running));

        using chat::MessageRole;
        auto message = [](MessageRole role, std::string content) {
            return chat::ChatMessage { std::move(content), role };
        };
        // The null cell leaves no trace, not even its source, and the cell below the running one
        // is missing too.
        std::vector<chat::ChatMessage> const expected
            = { message(MessageRole::System, "Be kind."), message(MessageRole::System, "# Notes"),
                  message(MessageRole::User, "5!"), message(MessageRole::Assistant, "120"),
                  message(MessageRole::User, "[1]"), message(MessageRole::Assistant, "[1]") };
        EXPECT_EQ(notebook.cells().at(running).input.get_if<cell::ChatInput>()->messages, expected);
    }

    // Runs one cell the way the notebook does: out of the map while it resolves and evaluates, then back with its
    // output.
    template<typename Evaluate> void run_cell(Notebook& notebook, CellId cell_id, Evaluate evaluate)
    {
        // The result is dereferenced unchecked, so cell_id must name a cell that can be resolved.
        auto message = *notebook.resolve_cell(cell_id);
        // Copied after resolving, so that it includes the context or messages stored by that step.
        // Changes that evaluate makes to this copy are not written back.
        auto input = notebook.cells().at(cell_id).input;
        auto output = evaluate(input, message);
        cell::take_cell_output(output, message);
        // The output has to be in the notebook before the next cell is resolved, or that cell
        // would not find it above.
        notebook.set_output(cell_id, std::move(output));
    }

    TEST(NotebookChatContext, AChatCellSendsThePromptAndEveryCellAboveIt)
    {
        fakes::FakeChatService service;
        // This answer has to come back as the assistant's turn in the second chat cell's request.
        service.answer_json(R"({"choices":[{"message":{"content":"fine"}}],"usage":{"prompt_tokens":1}})");
        auto client = TARN_ASSERT_OK(tarn_core::http::Client::create({}));
        chat::ChatCellServices services;
        // Every entry points to the fake service, so the request arrives there whichever entry the
        // chosen model uses.
        for (auto& access : services.chat.access)
            access = { service.base_url(), "sk-test-key" };
        // The services hold a pointer to the client, which must outlive both chat runs.
        services.chat.client = &client;
        // The compatible route sends the conversation as the body's "messages".
        services.chat.variables = [](std::string_view name) -> std::optional<std::string> {
            if (name == "VELA_CHAT_MODEL")
                return "qwen-plus";
            return std::nullopt;
        };
        services.link_check.address_filter = [](std::string_view address) { return address == "127.0.0.1"; };

        Fixture fixture({});
        auto& notebook = fixture.notebook;
        notebook.system_prompt = "Be brief.";
        auto const markdown = fixture.add_cell(CellType::Markdown, "# Sales");
        // The Markdown cell is not run; its output is stored directly. The conversation uses the
        // source "# Sales", so this HTML should not appear in a request.
        notebook.set_output(markdown, cell::Output::from_value(Value("<h1>Sales</h1>")));
        // The query yields 150 rows with "i" running from 0 to 149.
        auto const sql = fixture.add_cell(CellType::Sql, "SELECT * FROM range(150) t(i)");
        auto const first_chat = fixture.add_cell(CellType::Chat, "How many rows?");
        auto const second_chat = fixture.add_cell(CellType::Chat, "And the first one?");
        // Sits below both running cells, so its text must be missing from both expected
        // conversations.
        fixture.add_cell(CellType::Chat, "below the running cell");

        run_cell(notebook, sql, [](cell::CellInput& input, cell::CellMessage& message) {
            sql::SqlEnvironment environment;
            environment.threads = 2;
            return sql::evaluate_sql_cell(input, message, environment);
        });
        // Stops here if the query failed, because the expected conversations are built from its
        // rows.
        ASSERT_FALSE(notebook.outputs().at(sql).is_error()) << *notebook.outputs().at(sql).error_text();
        auto const evaluate_chat = [&](cell::CellInput& input, cell::CellMessage& message) {
            return chat::evaluate_chat_cell(input, message, services);
        };
        // The order matters: the second cell's conversation contains the first one's answer.
        run_cell(notebook, first_chat, evaluate_chat);
        run_cell(notebook, second_chat, evaluate_chat);

        // The SQL cell contributes the first hundred rows of its 150, not the whole table.
        value::List first_hundred;
        // Rows 0 to 99, the part of the table that the conversation may hold.
        for (std::int64_t i = 0; i < 100; ++i)
            first_hundred.emplace_back(i);
        // The assistant's turn for the query is the shortened table as text: a list of column
        // names and a dict with the values of each column.
        auto const sql_answer
            = Value(dict({ { "columns", value::List { "i" } }, { "series", dict({ { "i", first_hundred } }) } }))
                  .to_string();
        using chat::MessageRole;
        auto const text = chat::text_message;
        std::vector<chat::ChatMessage> const sql_exchange
            = { text(MessageRole::User, "SELECT * FROM range(150) t(i)"), text(MessageRole::Assistant, sql_answer) };
        struct Case {
            std::string_view name;
            std::vector<chat::ChatMessage> messages;
        };
        // The question of the running cell comes last as a user message. The second conversation
        // is the first one followed by the answer "fine" and the new question.
        Case const cases[] = {
            { "first chat cell",
                { text(MessageRole::System, "Be brief."), text(MessageRole::System, "# Sales"), sql_exchange[0],
                    sql_exchange[1], text(MessageRole::User, "How many rows?") } },
            { "second chat cell",
                { text(MessageRole::System, "Be brief."), text(MessageRole::System, "# Sales"), sql_exchange[0],
                    sql_exchange[1], text(MessageRole::User, "How many rows?"), text(MessageRole::Assistant, "fine"),
                    text(MessageRole::User, "And the first one?") } },
        };
        auto const requests = service.requests();
        // The count must match before the requests are indexed below. It also shows that the SQL
        // cell sent nothing to the service.
        ASSERT_EQ(requests.size(), std::size(cases));
        for (std::size_t index = 0; index < std::size(cases); ++index) {
            SCOPED_TRACE(cases[index].name);
            auto const body = requests[index].json();
            ASSERT_TRUE(body.is_map()) << requests[index].body;
            // The search gives a null pointer when the key is absent, which the next check turns
            // into a failure before the value is used.
            auto const* sent = body.as_map().find("messages");
            ASSERT_NE(sent, nullptr);
            // Both sides are written out as JSON, so a difference in order, role or content shows
            // up as differing text.
            EXPECT_EQ(
                tarn_core::json::write(*sent), tarn_core::json::write(chat::messages_to_json(cases[index].messages)));
        }
        // 149 is the last value of the full table. It is looked for both as a quoted text and as
        // the number that would close the list.
        EXPECT_EQ(requests.back().body.find("\"149\""), std::string::npos);
        EXPECT_EQ(requests.back().body.find(" 149]"), std::string::npos);
    }

    TEST(NotebookChatContext, AChatInputKeepsItsMessagesWhenTheConversationIsMalformed)
    {
        auto const message = [](std::string_view role, Value content) {
            return Value(dict({ { "role", role }, { "content", std::move(content) } }));
        };
        // Put into the input beforehand, so that a conversation that replaced the messages can be
        // told from one that was ignored.
        std::vector<chat::ChatMessage> const kept = { chat::text_message(chat::MessageRole::User, "kept") };
        struct Case {
            std::string_view name;
            Dict context;
            std::vector<chat::ChatMessage> messages;
        };
        // An empty list is a valid conversation and clears the messages. A missing entry, a text
        // in place of the list, an unknown role or a content that is not text leaves the earlier
        // messages in place.
        Case const cases[] = {
            { "conversation", dict({ { "messages", value::List { message("system", "s"), message("user", "u") } } }),
                { chat::text_message(chat::MessageRole::System, "s"),
                    chat::text_message(chat::MessageRole::User, "u") } },
            { "empty conversation", dict({ { "messages", value::List {} } }), {} },
            { "no messages entry", dict({ { "x", 1 } }), kept },
            { "not a list", dict({ { "messages", "text" } }), kept },
            { "unknown role", dict({ { "messages", value::List { message("robot", "u") } } }), kept },
            { "content not a text", dict({ { "messages", value::List { message("user", Value(1)) } } }), kept },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case starts from a new input, because updating the context changes the input it
            // is given.
            auto input = cell::CellInput::from_kind(CellType::Chat, "q").input;
            input.get_if<cell::ChatInput>()->messages = kept;
            cell::update_cell_context(input, c.context);
            EXPECT_EQ(input.get_if<cell::ChatInput>()->messages, c.messages);
        }
    }

} // namespace
} // namespace vela_notebook::notebook
