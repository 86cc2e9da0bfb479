#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/info.hpp>

#include <vela_notebook/cell/run_settings.hpp>

#include <tarn_core/state/variables.hpp>

#include <support/tracking_views.hpp>

#include <string>
#include <vector>

namespace vela_engine::view::user {
namespace {

    using vela_engine::model::project::Project;
    using vela_engine::model::task::Task;
    using vela_engine::testing::TrackingViewTest;

    class InformationViews : public TrackingViewTest {
    protected:
        // Each tag as "class|label".
        std::vector<std::string> tags()
        {
            std::vector<std::string> found;
            for (auto* tag : dom().query_all("span.tag")) {
                auto class_text = *tag->attribute("class");
                class_text.erase(class_text.find_last_not_of(' ') + 1);
                found.push_back(class_text + "|" + tag->text_content());
            }
            return found;
        }
    };

    TEST_F(InformationViews, ProjectDetailsShowPeriodHoursTagsAndMarkdown)
    {
        Project project;
        project.name = "Thesis <draft>";
        project.status = "Suspended";
        project.scenario = "Other";
        project.start_date = tarn_core::datetime::Date::from_ymd(2025, 3, 1).value();
        project.end_date = tarn_core::datetime::Date::from_ymd(2025, 9, 30).value();
        project.actual_manhours = 0;
        project.estimated_manhours = 40;
        project.description = "**Plan** <script>alert(1)</script>";
        mount(component(&ViewProjectInfo, ProjectInfoProps { .project = project }));
        drain_workers();
        EXPECT_EQ(dom().query("h4.title span")->text_content(), "Thesis <draft>");
        auto const html = page().render_to_html();
        EXPECT_NE(html.find("<span>2025-03-01 to 2025-09-30</span>"), std::string::npos) << html;
        EXPECT_NE(html.find("<span>0 hours spent of 40 estimated</span>"), std::string::npos) << html;
        EXPECT_EQ(
            tags(), (std::vector<std::string> { "tag is-link is-light|Other", "tag is-danger is-light|Suspended" }));
        auto* content = dom().query("div.content.mt-3");
        ASSERT_NE(content, nullptr);
        EXPECT_NE(content->inner_html->find("<strong>Plan</strong>"), std::string::npos) << *content->inner_html;
        EXPECT_EQ(content->inner_html->find("<script"), std::string::npos) << *content->inner_html;
        // No summary: no rule and no heading.
        EXPECT_EQ(dom().query("hr"), nullptr);

        project.summary = " ";
        project.status = "Archived";
        project.version = 1;
        mount(component(&ViewProjectInfo, ProjectInfoProps { .project = project }));
        EXPECT_NE(dom().query("hr"), nullptr);
        EXPECT_EQ(dom().query("h4.has-text-centered span")->text_content(), "Summary");
        EXPECT_EQ(
            tags(), (std::vector<std::string> { "tag is-link is-light|Other", "tag is-success is-light|Archived" }));
    }

    TEST_F(InformationViews, TaskDetailsShowTheDifficultyAndStatus)
    {
        struct Case {
            char const* level;
            char const* status;
            std::vector<std::string> tags;
        };
        Case const cases[] = {
            { "Technical", "Terminated", { "tag is-warning is-light|Technical", "tag is-danger is-light|Terminated" } },
            { "Moderate", "Completed", { "tag is-primary is-light|Moderate", "tag is-success is-light|Completed" } },
            { "moderate", "Done", {} },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.level);
            Task task;
            task.name = "Chapter";
            task.difficulty_level = c.level;
            task.status = c.status;
            mount(component(&ViewTaskInfo, TaskInfoProps { .task = task }));
            EXPECT_EQ(tags(), c.tags);
            EXPECT_NE(dom().query("div.content.mt-3"), nullptr); // an empty description still has its element
        }
    }

    struct ShownTaskProps {
        reactive::Signal<Task> task;
    };

    // The details of the task the signal holds, rendered again when it changes.
    Node ShownTask(Scope&, ShownTaskProps const& props)
    {
        return component(&ViewTaskInfo, TaskInfoProps { .task = props.task.read() });
    }

    // Each block's code as "<code> (plain|coloured)": coloured when the highlighter's inline colours are in it; a
    // block still being rendered as "busy".
    std::vector<std::string> code_blocks(reactive::FakePage& dom)
    {
        std::vector<std::string> shown_code;
        for (auto* content : dom.query_all("div.content")) {
            auto const& html = content->inner_html.value_or("");
            if (content->attribute("aria-busy") == "true") {
                shown_code.push_back(html.empty() ? "busy" : "busy with " + html);
                continue;
            }
            auto const start = html.find("<pre");
            if (start == std::string::npos) {
                shown_code.push_back(html.empty() ? "empty" : "no code");
                continue;
            }
            auto const end = html.find("</pre>", start);
            auto const block = html.substr(start, end - start);
            bool const coloured = block.find("style=\"color:") != std::string::npos;
            bool const named = block.find("<code class=\"language-") != std::string::npos;
            shown_code.push_back(std::string(named ? "named" : "unnamed") + (coloured ? " coloured" : " plain"));
        }
        return shown_code;
    }

    // The description and the summary are rendered by worker threads alone: the blocks are there, empty and busy,
    // until the Markdown is back, then show their code blocks plain, in the same elements, and coloured once a worker
    // has coloured them. A text changed while its rendering is under way never shows the earlier text's HTML, and a
    // switch of theme keeps the shown HTML until the new colours are back. The renderings are kept by the process,
    // so each run of the test renders texts of its own.
    TEST_F(InformationViews, TheDetailsAreRenderedOnWorkers)
    {
        using vela_engine::testing::WorkerGate;
        static int runs = 0;
        auto const run = std::to_string(++runs);
        Task task;
        task.name = "Chapter";
        auto const rendered_here = markdown_text_count();
        reactive::Signal<Task> shown(task);
        mount(component(&ShownTask, ShownTaskProps { .task = shown }));
        drain_workers();
        EXPECT_EQ(code_blocks(dom()), (std::vector<std::string> { "empty" })) << "an empty text waits for nothing";

        task.description = "Counts, run " + run + ":\n\n```sql\nSELECT count(*) FROM draft\n```";
        task.summary = "**Done**, run " + run + ", with\n\n```javascript\nconst total = 42;\n```";
        {
            WorkerGate markdown(page(), 2);
            shown.set(task);
            page().settle();
            EXPECT_EQ(code_blocks(dom()), (std::vector<std::string> { "busy", "busy" })) << page().render_to_html();
            task.description = "Counts, run " + run + ":\n\n```sql\nSELECT count(*) FROM pages\n```";
            shown.set(task);
            page().settle();
            EXPECT_EQ(code_blocks(dom()), (std::vector<std::string> { "busy", "busy" })) << page().render_to_html();
            // Queued behind the Markdown: it holds the colouring back once the Markdown is done.
            WorkerGate colours(page(), 2);
            markdown.open();
            colours.wait_until_holding();
            page().settle();
            EXPECT_EQ(code_blocks(dom()), (std::vector<std::string> { "named plain", "named plain" }))
                << page().render_to_html();
            auto const html = page().render_to_html();
            EXPECT_NE(html.find("<strong>Done</strong>"), std::string::npos) << html;
            EXPECT_EQ(html.find("draft"), std::string::npos) << html;
        }
        drain_workers();
        EXPECT_EQ(code_blocks(dom()), (std::vector<std::string> { "named coloured", "named coloured" }))
            << page().render_to_html();
        auto* description = dom().query("div.content.mt-3");
        ASSERT_NE(description, nullptr);
        auto const light = description->inner_html.value_or("");

        auto const window_settings = host->settings_store().lookup(tarn_core::state::process_variables());
        vela_notebook::cell::RunSettingsScope in_window(window_settings);
        auto const& contexts = host->contexts();
        {
            WorkerGate gate(page(), 2);
            layout::switch_theme(
                contexts.app_init, host->settings_store(), contexts.theme_mode, tarn_ui::ThemeMode::Dark);
            page().settle();
            EXPECT_EQ(description->inner_html, light) << "the light colours stay until the dark ones are back";
        }
        drain_workers();
        EXPECT_EQ(code_blocks(dom()), (std::vector<std::string> { "named coloured", "named coloured" }));
        EXPECT_NE(description->inner_html, light);
        EXPECT_EQ(markdown_text_count(), rendered_here) << "the texts are rendered on workers alone";
        // What shows at the end is what the details rendered in place used to show.
        EXPECT_EQ(description->inner_html, markdown_text_html(task.description));
    }

} // namespace
} // namespace vela_engine::view::user
