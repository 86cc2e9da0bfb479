/*
 * Turns a project or a task into the nodes of its detail view, and its status, scenario or
 * difficulty into coloured tags. Each view gathers its record's fields and tags into one
 * InfoRecord, and a shared renderer lays them out, so both views have the same structure and
 * differ only in their localisation prefix and first group of tags. The description and the
 * summary go through a Markdown hook and show as busy blocks until their HTML arrives. The tag
 * functions can also be called on their own, as the project card does for its scenario.
 */
#include "vela_engine/view/user/info.hpp"

#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <tarn_ui/icon/shapes.hpp>
#include <tarn_ui/typography/tag.hpp>

#include <tarn_core/application/static_record.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::user {

namespace {

    using tarn_core::application::LazyStaticRecord;

    bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words)
    {
        return std::find(words.begin(), words.end(), text) != words.end();
    }

    // Walks the whole static record and emits one node per entry: a tag for an entry whose value
    // equals `field`, a placeholder for the others. The node count therefore depends on the record
    // and not on the field, and a value that the record lacks yields placeholders alone. The tag
    // shows the entry's label, while the comparison uses its value.
    std::vector<Node> info_tags(LazyStaticRecord const& record, std::string_view field, std::string color)
    {
        std::vector<Node> nodes;
        for (auto const& entry : record->entries()) {
            if (entry.value != field) {
                // The placeholder keeps each entry at its own position, so a changed field swaps
                // nodes in place instead of shifting the list.
                nodes.push_back(Node::placeholder());
                continue;
            }
            nodes.push_back(component(&tarn_ui::typography::Tag,
                tarn_ui::typography::TagProps {
                    .color = color, .second_modifier = "light", .children = Node::text(entry.label) }));
        }
        return nodes;
    }

    // The match is exact and case-sensitive. Any status outside the three listed ones is shown as
    // "success", so a new status that should look alarming has to be added here.
    std::string status_color(std::string_view status)
    {
        return is_one_of(status, { "Suspended", "Terminated", "Deleted" }) ? "danger" : "success";
    }

    // What the two detail views show; `first_tags` is the scenario or the difficulty.
    struct InfoRecord {
        // Prefix of the localisation keys, "project-info" or "task-info"; ".period", ".manhours"
        // and ".summary" are appended to it.
        std::string_view key;
        // The three texts are references into the caller's props, so an InfoRecord must not
        // outlive the call that renders it.
        std::string const& name;
        tarn_core::datetime::Date start_date;
        tarn_core::datetime::Date end_date;
        std::uint32_t estimated_manhours;
        std::uint32_t actual_manhours;
        std::string const& description;
        std::string const& summary;
        std::vector<Node> first_tags;
        std::vector<Node> status_tags;
    };

    // A text's block: empty and marked busy until a worker has rendered and sanitised the text, then its HTML.
    Node text_block(std::string class_name, std::optional<std::string> html)
    {
        Element block("div");
        block.attribute("class", std::move(class_name));
        if (!html)
            return block.attribute("aria-busy", "true").build();
        // The string is inserted as markup and not as text, so pass only the output of the
        // Markdown hook here, never a raw field of a record.
        return block.inner_html(std::move(*html)).build();
    }

    Node render_info(Scope& scope, InfoRecord record)
    {
        // Both hooks run before any branch, also when the summary is empty, so each render calls
        // them in the same order.
        auto description_html = use_markdown_text_html(scope, record.description);
        auto summary_html = use_markdown_text_html(scope, record.summary);
        auto const key = std::string(record.key);
        tarn_core::i18n::Arguments period;
        period.set("start-date", format_date(record.start_date));
        period.set("end-date", format_date(record.end_date));
        // For a project the key is "project-info.period", and the pattern receives both dates
        // already formatted as text.
        auto period_text = TARN_MUST(localize(key + ".period", std::move(period)));
        tarn_core::i18n::Arguments manhours;
        manhours.set("estimated-manhours", record.estimated_manhours);
        manhours.set("actual-manhours", record.actual_manhours);
        auto manhours_text = TARN_MUST(localize(key + ".manhours", std::move(manhours)));
        auto summary_heading = TARN_MUST(localize(key + ".summary"));

        // Both groups share one row: the scenario or difficulty tags first, the status tags after
        // them. The nodes are moved out, so the record's lists are not to be used again below.
        auto tags = std::move(record.first_tags);
        for (auto& tag : record.status_tags)
            tags.push_back(std::move(tag));
        std::vector<Node> parts;
        parts.push_back(Element("div")
                            .attribute("class", "has-text-centered")
                            .child(Element("h4")
                                       .attribute("class", "title is-4 mb-3")
                                       .child(Element("span").child(Node::text(record.name)).build())
                                       .build())
                            .child(Element("div")
                                       .child(icon_node<tarn_ui::icon::bootstrap::CalendarRange>(12, false))
                                       .child(Element("span").child(Node::text(std::move(period_text))).build())
                                       .build())
                            .child(Element("div")
                                       .child(icon_node<tarn_ui::icon::bootstrap::HourglassSplit>(12, false))
                                       .child(Element("span").child(Node::text(std::move(manhours_text))).build())
                                       .build())
                            .child(Element("div")
                                       .attribute("class", "tags is-justify-content-center mt-1")
                                       .children(std::move(tags))
                                       .build())
                            .build());
        parts.push_back(text_block("content mt-3", std::move(description_html)));
        // Without a summary the rule, the heading and the block are all left out, so no busy block
        // stays behind for a text that does not exist.
        if (!record.summary.empty()) {
            parts.push_back(Element("hr").build());
            parts.push_back(Element("h4")
                                .attribute("class", "title is-4 mb-3 has-text-centered")
                                .child(Element("span").child(Node::text(std::move(summary_heading))).build())
                                .build());
            parts.push_back(text_block("content", std::move(summary_html)));
        }
        return Node::fragment(std::move(parts));
    }

} // namespace

std::vector<Node> project_scenario_tags(model::project::Project const& project)
{
    return info_tags(tarn_core::application::USAGE_SCENARIOS, project.scenario, "link");
}

std::vector<Node> project_status_tags(model::project::Project const& project)
{
    return info_tags(tarn_core::application::PROJECT_STATUS, project.status, status_color(project.status));
}

std::vector<Node> task_status_tags(model::task::Task const& task)
{
    return info_tags(tarn_core::application::TASK_STATUS, task.status, status_color(task.status));
}

std::vector<Node> task_level_tags(model::task::Task const& task)
{
    // "Technical" gives a "warning" tag, for example, while a level outside these three gives a
    // "primary" one.
    auto const color
        = is_one_of(task.difficulty_level, { "Difficult", "Technical", "Challenging" }) ? "warning" : "primary";
    return info_tags(tarn_core::application::DIFFICULTY_LEVEL, task.difficulty_level, color);
}

Node ViewProjectInfo(Scope& scope, ProjectInfoProps const& props)
{
    auto const& project = props.project;
    // The fields are filled by position. The two dates and the two manhour figures are neighbours
    // of equal type, so swapping a pair would still compile and show wrong values.
    return render_info(scope,
        { "project-info", project.name, project.start_date, project.end_date, project.estimated_manhours,
            project.actual_manhours, project.description, project.summary, project_scenario_tags(project),
            project_status_tags(project) });
}

Node ViewTaskInfo(Scope& scope, TaskInfoProps const& props)
{
    auto const& task = props.task;
    return render_info(scope,
        { "task-info", task.name, task.start_date, task.end_date, task.estimated_manhours, task.actual_manhours,
            task.description, task.summary, task_level_tags(task), task_status_tags(task) });
}

} // namespace vela_engine::view::user
