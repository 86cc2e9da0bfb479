// The cloud explorer in the real window, against an object store on the loopback that the settings name: its folders
// and objects are listed, a local file copied from the local explorer is pasted into a cloud folder through that
// folder's menu and arrives in the store, and a paste into a store that stopped says so on the page.
#include "journey/support/journey.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <project_paths.hpp>
#include <test_support/s3rver_process.hpp>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;
using platform::webview::DesktopHost;

constexpr std::string_view bucket = "vela";
// The store's own folder and objects, seeded before the window starts.
constexpr std::string_view seeded_folder = "reports";
constexpr std::string_view seeded_object = "reports/summary.txt";
constexpr std::string_view seeded_top_object = "readme.txt";

// What the child process knows of the store: its port and its process (so that a phase can stop it).
constexpr char const* port_variable = "VELA_JOURNEY_STORE_PORT";
constexpr char const* pid_variable = "VELA_JOURNEY_STORE_PID";

// Script pieces: `inside(element)` is empty when the element's box lies inside the window and is not empty itself,
// else says where it is; `row(name)` is the explorer row (folder or file) that shows `name`.
constexpr std::string_view helpers
    = "const inside = (element) => {"
      "  const box = element.getBoundingClientRect();"
      "  if (box.width < 1 || box.height < 1) return 'empty box';"
      "  if (box.left < -0.5 || box.top < -0.5 || box.right > window.innerWidth + 0.5"
      "      || box.bottom > window.innerHeight + 0.5)"
      "    return 'outside ' + JSON.stringify([box.left, box.top, box.right, box.bottom]);"
      "  return '';"
      "};"
      "const clickAt = (element) => {"
      "  const box = element.getBoundingClientRect();"
      "  const x = box.left + Math.min(box.width / 2, 40), y = box.top + box.height / 2;"
      "  const hit = document.elementFromPoint(x, y);"
      "  if (!hit || !element.contains(hit)) return 'covered by ' + (hit ? hit.outerHTML.slice(0, 80) : 'nothing');"
      "  for (const type of ['mousedown', 'mouseup', 'click'])"
      "    hit.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0 "
      "}));"
      "  return 'clicked ' + hit.tagName;"
      "};"
      "const nameOf = (node) => Array.from(node.children).filter((child) => child.tagName === 'SPAN').pop()"
      "  ?.textContent.trim();"
      "const row = (area, name) => Array.from(document.querySelectorAll(area + ' .folder-node, ' + area"
      "  + ' .file-node')).find((node) => nameOf(node) === name);";

std::string script(std::string_view body)
{
    return std::string(helpers) + std::string(body);
}

// The store's port, from the child's environment; 0 without it.
int store_port()
{
    char const* text = std::getenv(port_variable);
    return text ? std::atoi(text) : 0;
}

// The keys the store lists under `prefix`, as its listing's XML says them; nothing when it does not answer.
std::optional<std::string> store_listing(int port, std::string_view prefix)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    auto const answer = client.Get("/" + std::string(bucket) + "?prefix=" + std::string(prefix));
    if (!answer || answer->status != 200)
        return std::nullopt;
    return answer->body;
}

std::optional<std::string> store_object(int port, std::string_view key)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    auto const answer = client.Get("/" + std::string(bucket) + "/" + std::string(key));
    if (!answer || answer->status != 200)
        return std::nullopt;
    return answer->body;
}

// Opens the menu of the explorer row `row_script` finds (a script expression), called `name`, from the keyboard,
// chooses its entry `label` with Enter once the entry's box lies inside the window, as a user of the keyboard does, and
// sees the menu close.
std::vector<Step> choose_from_menu(std::string_view name, std::string const& row_script, std::string_view label)
{
    auto const find = "const target = " + row_script
        + ";"
          "const dropdown = target?.querySelector('.dropdown');";
    return {
        PageStep { "the menu of " + std::string(name) + " opens", {},
            script(find
                + "if (!dropdown) return 'no row';"
                  "if (!dropdown.hasAttribute('data-keyboard-open')) {"
                  "  const trigger = dropdown.querySelector('.dropdown-trigger');"
                  "  trigger.focus();"
                  "  trigger.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true,"
                  "    cancelable: true }));"
                  "  return 'closed';"
                  "}"
                  "return Array.from(dropdown.querySelectorAll('.dropdown-item'), (item) => item.textContent.trim()"
                  "  + (inside(item) ? ' (' + inside(item) + ')' : '')).join(' | ');"),
            { std::string(label) } },
        PageStep { "\"" + std::string(label) + "\" is chosen", {},
            script(find
                + "const item = Array.from(dropdown?.querySelectorAll('.dropdown-item') ?? []).find((entry) =>"
                  "  entry.textContent.trim() === "
                + js_string(label)
                + ");"
                  "if (!item) return 'no entry';"
                  "if (inside(item)) return 'entry ' + inside(item);"
                  "item.focus();"
                  "item.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));"
                  "return 'chosen';"),
            { "chosen" } },
        PageStep { "the menu of " + std::string(name) + " closes once an entry is chosen", {},
            "return document.querySelector('.dropdown[data-keyboard-open]') ? 'open' : 'closed';", { "closed" } },
    };
}

// The same for the row that shows `name` in the explorer `area`.
std::vector<Step> choose_from_row_menu(std::string_view area, std::string_view name, std::string_view label)
{
    return choose_from_menu(name, "row(" + js_string(area) + ", " + js_string(name) + ")", label);
}

// The rows under the cloud explorer's root, each with where its box lies.
constexpr std::string_view cloud_rows
    = "const tree = document.querySelector('.hosting-files');"
      "if (!tree) return 'no cloud explorer';"
      "return Array.from(tree.querySelectorAll('.file-tree-root .file-tree .folder-node, .file-tree-root"
      "  .file-node'), (node) => nameOf(node) + (inside(node) ? ' (' + inside(node) + ')' : ' inside')).join(' | ');";

std::vector<Step> copy_local_file(std::string_view file, fs::path const& path)
{
    auto steps = choose_from_row_menu(".local-files", file, "Copy the path");
    steps.emplace_back(HostStep {
        "the desktop's clipboard holds the file's path", [expected = path.string()](DesktopHost& host, HostDone done) {
            host.read_clipboard_text([done, expected](std::optional<std::string> text) {
                done(text && *text == expected, "the clipboard holds " + text.value_or("no text"));
            });
        } });
    return steps;
}

std::vector<Step> open_cloud_folder()
{
    return {
        PageStep { "the cloud explorer opens with a click", {},
            std::string(helpers)
                + "const tab = document.querySelector('.file-explorer a[title=\"Cloud storage\"]');"
                  "if (!tab) return 'no tab';"
                  "if (!document.querySelector('.hosting-files')) return 'closed: ' + clickAt(tab);"
                  "return 'open';",
            { "open" } },
        PageStep { "the store's folder and object are listed inside the window", {}, script(cloud_rows),
            { std::string(seeded_folder) + " inside", std::string(seeded_top_object) + " inside" } },
        PageStep { "the folder opens with a click and lists its object",
            script(
                "return clickAt(Array.from(row('.hosting-files', " + js_string(seeded_folder) + ").children).pop());"),
            script(cloud_rows),
            { std::string(seeded_folder) + " inside", "summary.txt inside", std::string(seeded_top_object) } },
    };
}

// Pastes the copied `file` into the cloud folder: the store holds it with the local file's text, and the folder shows
// it.
std::vector<Step> paste_into_cloud_folder(std::string_view file, std::string text)
{
    auto steps = choose_from_row_menu(".hosting-files", seeded_folder, "Paste from the clipboard");
    auto const key = std::string(seeded_folder) + "/" + std::string(file);
    steps.emplace_back(HostStep { "the store holds the pasted object", [key, text](DesktopHost&, HostDone done) {
                                     auto const listing = store_listing(store_port(), std::string(seeded_folder) + "/");
                                     if (!listing || listing->find("<Key>" + key + "</Key>") == std::string::npos)
                                         return done(false, "the store lists " + listing.value_or("nothing"));
                                     auto const object = store_object(store_port(), key);
                                     done(object == text, "the object holds " + object.value_or("nothing"));
                                 } });
    steps.emplace_back(PageStep { "the cloud folder shows the pasted object", {}, script(cloud_rows),
        { std::string(seeded_folder) + " inside", std::string(file) + " inside", "summary.txt inside" } });
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    std::string const theme = phase == "light" ? "light" : "dark";
    std::string const file = theme + "-notes.txt";
    auto const path = folders.home() / "Documents" / file;
    std::vector<Step> steps { page_ready(),
        PageStep { "the local explorer lists the file", {},
            script("return row('.local-files', " + js_string(file) + ") ? 'shown' : 'missing';"), { "shown" } } };
    for (auto& step : copy_local_file(file, path))
        steps.emplace_back(std::move(step));
    for (auto& step : open_cloud_folder())
        steps.emplace_back(std::move(step));
    for (auto& step : paste_into_cloud_folder(file, "Notes of the " + theme + " day"))
        steps.emplace_back(std::move(step));
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("cloud_" + theme + "_pasted.png")));
    if (phase != "dark")
        return steps;

    // The store stops: a second paste fails, and the page says so.
    steps.emplace_back(HostStep { "the store stops", [](DesktopHost&, HostDone done) {
                                     char const* pid = std::getenv(pid_variable);
                                     if (!pid)
                                         return done(false, "no store process named");
                                     ::kill(static_cast<pid_t>(std::atoi(pid)), SIGTERM);
                                     done(!store_listing(store_port(), "").has_value(), "the store still answers");
                                 } });
    for (auto& step : choose_from_row_menu(".hosting-files", seeded_folder, "Paste from the clipboard"))
        steps.emplace_back(std::move(step));
    steps.emplace_back(PageStep { "a notice says the paste failed", {},
        "const notice = document.querySelector('div.notification.notice');"
        "if (!notice) return 'no notice';"
        "const box = notice.getBoundingClientRect();"
        "return notice.innerText + (box.width > 0 && box.bottom <= window.innerHeight ? ' (shown)' : ' (hidden)');",
        { "fail to paste the file", "(shown)" } });
    // A refresh of the tree fails as well: said in a notice and under the root, and what was listed stays.
    for (auto& step :
        choose_from_menu("the cloud root", "document.querySelector('.hosting-files .file-tree-root > div')", "Refresh"))
        steps.emplace_back(std::move(step));
    steps.emplace_back(PageStep { "the listing's failure is shown", {},
        script("const notice = document.querySelector('div.notification.notice');"
               "const line = document.querySelector('.hosting-files .file-tree-root > p.help.is-danger');"
               "if (!notice || !line) return 'notice: ' + !!notice + ', line: ' + !!line;"
               "return notice.innerText + ' / ' + (inside(notice) || 'notice inside') + ' / ' + line.innerText + ' / '"
               "  + (inside(line) || 'line inside');"),
        { "fail to list hosting files", "Couldn't connect", "notice inside", "Couldn't connect", "line inside" } });
    steps.emplace_back(PageStep { "what was listed stays", {}, script(cloud_rows),
        { std::string(seeded_folder) + " inside", "dark-notes.txt inside", "summary.txt inside" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "cloud_dark_store_stopped.png"));
    return steps;
}

// The settings' `Storage` section naming the store: the cloud explorer's requests name no service of their own.
std::string storage_settings(test_support::S3rverProcess const& store)
{
    return "[Storage]\nscheme=s3\nbucket=" + std::string(bucket) + "\nendpoint=" + store.endpoint()
        + "\nregion=us-east-1\naccess_key_id=S3RVER\nsecret_access_key=S3RVER\nroot=/\n";
}

class CloudJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store runs under node with the checkout's s3rver; without either there is nothing to run against.
        if (::access(NODE_EXECUTABLE_PATH, X_OK) != 0)
            GTEST_SKIP() << "node is not installed at " << NODE_EXECUTABLE_PATH;
        if (!fs::exists(fs::path(PROJECT_NPM_MODULES_DIR) / "s3rver" / "package.json"))
            GTEST_SKIP() << "s3rver is not installed in " << PROJECT_NPM_MODULES_DIR;
        m_store.emplace();
        ASSERT_GT(m_store->port(), 0) << "s3rver did not start";
        httplib::Client client("127.0.0.1", m_store->port());
        auto const made = client.Put("/" + std::string(bucket), "", "text/plain");
        ASSERT_TRUE(made && made->status == 200) << "the bucket was not made";
        for (auto const key : { seeded_object, seeded_top_object }) {
            auto const put = client.Put("/" + std::string(bucket) + "/" + std::string(key), "seeded", "text/plain");
            ASSERT_TRUE(put && put->status == 200) << "the object " << key << " was not stored";
        }
        make_project(m_folders);
        write_text(m_folders.project() / "data" / "app.ini", storage_settings(*m_store));
    }

    std::vector<std::string> environment() const
    {
        return { std::string(port_variable) + "=" + std::to_string(m_store->port()),
            std::string(pid_variable) + "=" + std::to_string(m_store->pid()) };
    }

    test_support::TemporaryFolder m_temporary;
    Folders const m_folders { m_temporary.path() };
    std::optional<test_support::S3rverProcess> m_store;
};

TEST_F(CloudJourney, ALocalFilePastedIntoACloudFolderArrivesAndAStoppedStoreIsShownInBothThemes)
{
    for (std::string_view theme : { "light", "dark" })
        write_text(m_folders.home() / "Documents" / (std::string(theme) + "-notes.txt"),
            "Notes of the " + std::string(theme) + " day");
    use_color_scheme(m_folders, "prefer-light");
    expect_phase_passes("light", m_folders, environment());
    use_color_scheme(m_folders, "prefer-dark");
    expect_phase_passes("dark", m_folders, environment());
    expect_light_and_dark("cloud_light_pasted.png", "cloud_dark_pasted.png");
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
