// A new user sets up chat from the settings panel alone: a chat cell of the first start's model first fails and says
// where the key goes; the user opens the settings, chooses another model and types its key; the cell run again is
// answered by the model's service (a loopback server in place of the public one), the request carrying the typed key as
// its bearer token. The key never shows on the page or in the settings' own environment files.
#include "journey/support/journey.hpp"
#include "support/file_text.hpp"

#include <gtest/gtest.h>
#include <test_support/recording_server.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;
using vela_engine::testing::file_text;

constexpr std::string_view typed_key = "sk-journey-0123456789abcdef0123456789abcdef";
constexpr std::string_view answer_text = "Green tea is steeped at about 80 degrees.";

// Writes `source` into the new input and runs it with Shift+Enter; the step holds once the output of the new cell
// shows `expected`.
PageStep run_chat_cell(std::string name, std::string const& source, std::vector<std::string> expected)
{
    return run_in_new_input(std::move(name), source, std::move(expected), "output.innerText");
}

// The page's whole text and every field's value: the key must be in none of them.
PageStep key_not_on_page()
{
    return { "the key shows nowhere on the page", {},
        "const values = Array.from(document.querySelectorAll('input, textarea, select'), (field) => field.value);"
        "const text = document.body.innerText + ' ' + values.join(' ') + ' ' + document.body.innerHTML;"
        "return text.includes("
            + js_string(typed_key) + ") ? 'the key is on the page' : 'not on the page';",
        { "not on the page" } };
}

std::vector<Step> chat_steps(fs::path const& screenshots, std::string const& theme)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(run_chat_cell("without a key the chat cell says what is missing and where to set it",
        "chat: At what temperature is green tea steeped?",
        { "fail to ask the `glm` chat service", "no API key", "Chat Service", "settings panel" }));
    steps.emplace_back(PageStep { "the settings panel opens from the sidebar",
        "document.querySelector('div.sidebar-controls a[title=\"Settings\"]').click(); return true;",
        "return document.querySelector('.system-settings input[name=api_key]') ? 'open' : 'closed';", { "open" } });
    steps.emplace_back(PageStep { "the user chooses the model and types the key",
        "const select = document.querySelector('.system-settings select[name=model]');"
        "select.value = 'deepseek-chat';"
        "select.dispatchEvent(new Event('change', { bubbles: true }));"
        "const input = document.querySelector('.system-settings input[name=api_key]');"
        "input.focus();"
        "input.value = "
            + js_string(typed_key)
            + ";"
              "input.dispatchEvent(new Event('input', { bubbles: true }));"
              "input.dispatchEvent(new Event('change', { bubbles: true }));"
              "input.blur();"
              "return true;",
        // Once stored, the field is emptied and shows the key masked as its placeholder.
        "const input = document.querySelector('.system-settings input[name=api_key]');"
        "return input.value === '' ? 'masked: ' + input.placeholder : 'typed';",
        { "masked: sk-j****cdef" } });
    steps.emplace_back(run_chat_cell("the chat cell is answered by the chosen model's service",
        "chat: At what temperature is green tea steeped?", { std::string(answer_text) }));
    steps.emplace_back(key_not_on_page());
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("chat_" + theme + ".png")));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const&, fs::path const& screenshots)
{
    return chat_steps(screenshots, std::string(phase));
}

TEST(ChatJourney, AKeyTypedInTheSettingsReachesTheChosenModelsService)
{
    test_support::RecordingServer service([](test_support::RecordedRequest const&, httplib::Response& response) {
        response.set_content(R"({"choices":[{"message":{"role":"assistant","content":")" + std::string(answer_text)
                + R"("}}],"usage":{"prompt_tokens":12,"completion_tokens":9,"total_tokens":21}})",
            "application/json");
    });
    ASSERT_GT(service.port(), 0);

    for (std::string_view const theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        test_support::TemporaryFolder temporary;
        Folders const folders { temporary.path() };
        make_project(folders);
        use_color_scheme(folders, theme == "light" ? "prefer-light" : "prefer-dark");
        auto const before = service.requests().size();
        // The deployment names the service's address (a loopback one here) and no key.
        expect_phase_passes(theme, folders, { "VELA_DEEPSEEK_BASE_URL=" + service.endpoint() });

        // Only the run with a key reached the service, at the chosen model's path, with the typed key.
        auto const requests = service.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().path, "/chat/completions");
        EXPECT_EQ(requests.back().header("Authorization"), "Bearer " + std::string(typed_key));
        EXPECT_NE(requests.back().body.find("\"deepseek-chat\""), std::string::npos) << requests.back().body;

        // The key is kept in the settings file alone.
        auto const data = folders.project() / "data";
        EXPECT_NE(file_text(data / "app.ini").find("api_key=" + std::string(typed_key)), std::string::npos);
        EXPECT_EQ(file_text(data / "chat.env"), "VELA_CHAT_MODEL=deepseek-chat");
    }
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
