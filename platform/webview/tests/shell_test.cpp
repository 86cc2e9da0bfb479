// The shell with a real window (skipped without an X display): a key press reaches a component's document shortcut,
// the component's task awaits a message box and a save dialog that the test answers, hostile output stays inert and
// a frame shows a local page at an origin of its own without the bridge.
#include "platform/webview/shell.hpp"

#include "open_dialog.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/webview/desktop.hpp"
#include "platform/webview/desktop_host.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::webview {
namespace {

    using test::open_dialog;

    namespace reactive = platform::reactive;
    using reactive::Node;
    using namespace std::chrono_literals;

    // Four attempts at running code, each writing a different word to `window.__pwned`, so the
    // value read back later names the one that ran. The text that remains visible is "result" and
    // "open", which is why the test expects "resultopen" once the markup is cleaned.
    constexpr std::string_view hostile_output
        = R"(<p>result</p><script>window.__pwned = 'script'</script>)"
          R"(<img src="missing.png" onerror="window.__pwned = 'onerror'">)"
          R"(<a href="javascript:window.__pwned = 'link'">open</a>)"
          R"(<iframe srcdoc="<script>parent.__pwned = 'srcdoc'</script>"></iframe>)";

    // The address is passed in because it is known only at run time: the side page's folder is
    // named after the process id.
    struct AcceptanceProps {
        std::string frame_url;
    };

    // The component reports its progress through `status`, which goes from ready to asking and
    // then to one of three outcomes. The test reads that text back from `p.status`, so the wording
    // here and the strings expected by the steps must change together.
    Node Acceptance(reactive::Scope& scope, AcceptanceProps const& props)
    {
        auto& desktop = use_desktop(scope);
        auto status = scope.use_signal(std::string("ready"));
        scope.use_document_key_down(
            [&scope, &desktop, status](reactive::Event& event) {
                // The handler compares the chord itself, although the key list below names it too,
                // so another key that gets here changes no status and opens no dialog.
                if (!event.keyboard().matches({ "s", { .ctrl = true } }))
                    return;
                status.set("asking");
                // The handler returns at once and the two questions run in a spawned task. Each
                // `co_await` gives control back to the main loop, where the driver's timer finds
                // the open dialog and answers it, and the task then goes on with the result.
                scope.spawn([&desktop, status]() -> reactive::Task<void> {
                    MessageRequest question { MessageKind::Question, "Save", "Save the notebook?" };
                    auto answer = co_await desktop.show_message(std::move(question));
                    // Whatever is not Yes counts as a refusal: the task ends here and the save
                    // dialog is not shown.
                    if (answer != MessageAnswer::Yes) {
                        status.set("not saved");
                        co_return;
                    }
                    FileDialogRequest save { FileDialogKind::Save, "Save notebook", {}, "report.vnb", {} };
                    auto paths = co_await desktop.choose_files(std::move(save));
                    // An empty list means that no file was chosen. Otherwise the first path is
                    // shown, for example "saved to /tmp/shell-test-42/report.vnb", which the last
                    // step of the test waits for.
                    status.set(paths.empty() ? "cancelled" : "saved to " + paths.front().string());
                });
            },
            { { "s", { .ctrl = true } } });
        // The hostile markup goes in through `untrusted_html`, unlike the text nodes around it.
        // The frame may run scripts, but its sandbox lacks `allow-same-origin`, so its page gets
        // an opaque origin: `self.origin` reads "null" there and reaching into the parent's
        // document throws.
        return reactive::Element("main")
            .child(reactive::Element("h1").child(Node::text("Shell acceptance")).build())
            .child(reactive::Element("p").attribute("class", "status").child(Node::text(status.read())).build())
            .child(reactive::Element("div").attribute("class", "output").untrusted_html(hostile_output).build())
            .child(reactive::Element("iframe")
                       .attribute("class", "side")
                       .attribute("sandbox", "allow-scripts")
                       .attribute("src", props.frame_url)
                       .style("width", "420px")
                       .style("height", "120px")
                       .build())
            .build();
    }

    // Evaluates `script` in the page's main world (where the page's own scripts would run), not the runtime's.
    void evaluate_in_main_world(DesktopHost& host, std::string const& script, std::function<void(std::string)> done)
    {
        // The evaluation finishes after this function has returned, so the callback moves to the
        // heap. `release` below hands it to WebKit as plain user data, and the completion function
        // takes ownership back.
        auto owned = std::make_unique<std::function<void(std::string)>>(std::move(done));
        webkit_web_view_evaluate_javascript(
            host.web_view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                // Owning the callback again from the first line frees it on both ways out of this
                // function.
                std::unique_ptr<std::function<void(std::string)>> callback(
                    static_cast<std::function<void(std::string)>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                // No value means that the script failed. The message is passed on as an ordinary
                // answer, so a polling step sees a mismatch and the text turns up in the test's
                // last answers.
                if (!value) {
                    (*callback)(std::string("error: ") + (error ? error->message : "?"));
                    if (error)
                        g_error_free(error);
                    return;
                }
                // Answers are compared as JSON, so a string arrives with its quotes. A value
                // without a JSON form gives null here and is reported as undefined.
                char* text = jsc_value_to_json(value, 0);
                (*callback)(text ? text : "undefined");
                g_free(text);
                g_object_unref(value);
            },
            owned.release());
    }

    // Presses and releases a key on `widget` as the window system delivers it (a key event with its hardware code).
    void press_key(GtkWidget* widget, guint keyval, GdkModifierType modifiers)
    {
        // The event needs the hardware code that a real keyboard would send, so the keymap is
        // searched for a key that produces `keyval`. The first match is taken, and the code stays
        // 0 when the layout has none.
        GdkKeymapKey* keys = nullptr;
        gint key_count = 0;
        gdk_keymap_get_entries_for_keyval(
            gdk_keymap_get_for_display(gtk_widget_get_display(widget)), keyval, &keys, &key_count);
        guint16 code = key_count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        g_free(keys);
        for (auto type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
            GdkEvent* event = gdk_event_new(type);
            // The event owns a reference to its window and `gdk_event_free` drops it, so one is
            // taken here. Without it the widget's window would lose a reference with each event.
            // The widget must already be realized to have a window.
            event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
            event->key.send_event = TRUE;
            event->key.time = GDK_CURRENT_TIME;
            event->key.state = modifiers;
            event->key.keyval = keyval;
            event->key.hardware_keycode = code;
            // GTK expects a key event to name the device it came from, so the seat's keyboard is
            // set on this hand-made one.
            gdk_event_set_device(
                event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(widget))));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }

    void save_window_picture(GtkWidget* widget, std::filesystem::path const& path)
    {
        // Pictures are only a record for the reader of a test run: without a window or a picture
        // this returns quietly and the test goes on.
        GdkWindow* window = gtk_widget_get_window(widget);
        if (!window)
            return;
        GdkPixbuf* picture
            = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
        if (!picture)
            return;
        gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(picture);
    }

    // Polls its steps in order on the main loop, every 50 ms: a step returns true once done. The last step closes the
    // window; a deadline quits the shell with the steps unfinished.
    class Driver {
    public:
        // `poll` is called again and again until it returns true, so an action that may happen
        // only once needs a flag of its own in the step. `name` is what a failed run reports.
        struct Step {
            std::string name;
            std::function<bool()> poll;
        };

        void start(std::vector<Step> steps)
        {
            // The timer keeps a bare pointer to this driver, so the driver must outlive the main
            // loop that runs it. The time limit covers all steps together and starts here, not
            // when the test does.
            m_steps = std::move(steps);
            m_deadline = std::chrono::steady_clock::now() + 90s;
            g_timeout_add(
                50, +[](gpointer data) -> gboolean { return static_cast<Driver*>(data)->tick(); }, this);
        }

        std::size_t done() const { return m_done; }
        // After a timeout this names the step that never succeeded, which makes the test's failure
        // message useful.
        std::string current() const { return m_done < m_steps.size() ? m_steps[m_done].name : "finished"; }

    private:
        gboolean tick()
        {
            // The deadline is tested before any step, so one that never succeeds cannot keep the
            // shell open for ever. `m_done` is left as it is and still points at that step.
            if (std::chrono::steady_clock::now() > m_deadline) {
                quit_shell();
                return G_SOURCE_REMOVE;
            }
            // Steps that are ready follow each other within one tick, and a finished one is not
            // polled again. A step may therefore rely on what the one before it has just found,
            // such as a dialog that is still open.
            while (m_done < m_steps.size() && m_steps[m_done].poll())
                ++m_done;
            return m_done < m_steps.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        }

        std::vector<Step> m_steps;
        // The index of the step being polled, which is also the number of finished ones. It equals
        // the number of steps once all are done.
        std::size_t m_done = 0;
        std::chrono::steady_clock::time_point m_deadline;
    };

    // An asynchronous answer that a polling step asks for once and then waits for.
    struct Asked {
        // With `answer` this gives three states: not asked yet, asked and waiting while `answer`
        // is empty, and answered.
        bool asked = false;
        std::optional<std::string> answer;

        // Whether the answer is in and equals `expected`; otherwise asks again (once the last answer has come).
        bool is(std::string const& expected, std::function<void(std::function<void(std::string)>)> const& ask)
        {
            // A matching answer is kept, so later calls with the same expected value return true
            // without asking again.
            if (answer && *answer == expected)
                return true;
            // While a question is under way nothing is sent, however often the step is polled. A
            // wrong answer starts a new question, since the page may simply not have got there
            // yet: a status of "asking" is replaced by "saved to ..." some polls later.
            if (!asked || answer) {
                asked = true;
                answer.reset();
                // The callback writes into this object, so it must stay in place until the answer
                // has come. The value is looked at on the next poll, not here.
                ask([this](std::string value) { answer = std::move(value); });
            }
            return false;
        }
    };

    TEST(Shell, KeysDialogsHostileOutputAndFramesInARealWindow)
    {
        if (!initialize_toolkit())
            GTEST_SKIP() << "no X display can be opened (run under xvfb-run)";
        auto folder = std::filesystem::temp_directory_path() / ("shell-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The side page reports what it can reach: the type of the message handler, the parent's
        // title, which stays 'blocked' when reading it throws, and its own origin. It repeats the
        // report every 100 ms because the listener is added by a later step and could miss a
        // single message.
        std::ofstream(folder / "side.html")
            << "<!DOCTYPE html><html><head><title>side</title></head><body><p>Local side page</p><script>"
               "const bridge = typeof (window.webkit && window.webkit.messageHandlers"
               " && window.webkit.messageHandlers.page);"
               "let topTitle = 'blocked'; try { topTitle = String(parent.document.title); } catch (error) {}"
               "const report = JSON.stringify({ bridge, top: topTitle, origin: String(self.origin) });"
               "setInterval(() => parent.postMessage(report, '*'), 100);"
               "</script></body></html>";
        // The pictures go to the working directory and not to the temporary folder, which is
        // deleted at the end of the test.
        auto screenshots = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(screenshots);

        DesktopWindowOptions options;
        options.window.title = "Shell acceptance";
        options.window.width = 800;
        options.window.height = 600;
        options.allowed_roots = { folder };
        // The leading slash of the path is dropped before it is appended:
        // "/tmp/shell-test-42/side.html" adds "tmp/shell-test-42/side.html" to the base address.
        auto frame_url = platform::webview::frame_base_url() + (folder / "side.html").string().substr(1);

        // Null until `on_open` sets it. The steps capture it by reference and are started only
        // after that, so they may use it without a check. This and the variables below are shared
        // by the steps and must live until `run_shell` has returned.
        DesktopHost* host = nullptr;
        Driver driver;
        Asked page_ready;
        Asked listening;
        Asked frame_report;
        Asked main_world;
        Asked output;
        Asked status;
        bool pressed = false;
        bool shot = false;
        std::optional<RgbaImage> page_picture;
        // Turns a script into a question that `Asked::is` can put. The script is copied into the
        // returned function because the parameter is gone by the time that runs, while `host` is
        // taken by reference as it is still null here.
        auto in_runtime_world = [&](std::string script) {
            return [&, script](std::function<void(std::string)> done) {
                host->evaluate_javascript(script,
                    [done](reactive::PageAnswer answer) { done(answer.ok ? answer.value : "error: " + answer.error); });
            };
        };
        // The same for the page's own world. The two forms differ: scripts for the runtime's world
        // use `return`, while those for this one are expressions whose value is the answer.
        auto in_main_world = [&](std::string script) {
            return [&, script](std::function<void(std::string)> done) { evaluate_in_main_world(*host, script, done); };
        };
        // The order matters: the page has to be rendered before it can be questioned, the listener
        // has to be there before the frame's report is read, and the dialogs appear only after the
        // key press. Expected strings are JSON, so the frame's report, itself a JSON text inside a
        // string, has its quotes escaped.
        std::vector<Driver::Step> steps {
            { "the page renders",
                [&] {
                    return page_ready.is("\"ready\"",
                        in_runtime_world("return document.querySelector('p.status')?.textContent ?? null;"));
                } },
            { "the runtime's world hears the frame",
                [&] {
                    return listening.is("true",
                        in_runtime_world("window.addEventListener('message', (event) => {"
                                         " window.__frameReport = event.data; });"
                                         " return true;"));
                } },
            { "the frame shows its page without the bridge or the app's page",
                [&] {
                    return frame_report.is(R"("{\"bridge\":\"undefined\",\"top\":\"blocked\",\"origin\":\"null\"}")",
                        in_runtime_world("return window.__frameReport ?? null;"));
                } },
            { "the page's own world sees neither the runtime nor a handler",
                [&] {
                    return main_world.is(R"(["undefined","undefined","undefined"])",
                        in_main_world("[typeof window.__pageRuntimeReceive, typeof window.__pageRuntimeConfig,"
                                      " typeof (window.webkit && window.webkit.messageHandlers"
                                      " && window.webkit.messageHandlers.page)]"));
                } },
            { "hostile output is inert",
                [&] {
                    return output.is(R"({"pwned":"none","markup":"clean","text":"resultopen"})",
                        in_main_world(
                            "({ pwned: window.__pwned ?? 'none', markup: /script|onerror|javascript:|srcdoc|"
                            "iframe/i.test(document.querySelector('div.output').innerHTML) ? 'hostile' : 'clean',"
                            " text: document.querySelector('div.output').textContent })"));
                } },
            { "a screenshot of the page",
                [&] {
                    // The flag makes sure that one picture is requested, although the step is
                    // polled until it arrives. The callback stores it outside the step, and it is
                    // written to a file after the shell has ended.
                    if (!shot) {
                        shot = true;
                        host->snapshot([&](Result<RgbaImage> picture) {
                            if (!picture.is_error())
                                page_picture = picture.release_value();
                        });
                    }
                    return page_picture.has_value();
                } },
            { "Ctrl+S reaches the component through the window",
                [&] {
                    // Pressed once, since each further poll would send the shortcut again while
                    // the first dialog is still on its way. The window is presented and the web
                    // view focused first, so that the key goes to the page.
                    if (!pressed) {
                        pressed = true;
                        gtk_window_present(GTK_WINDOW(host->window()));
                        gtk_widget_grab_focus(GTK_WIDGET(host->web_view()));
                        press_key(GTK_WIDGET(host->web_view()), GDK_KEY_s, GDK_CONTROL_MASK);
                    }
                    return open_dialog(GTK_TYPE_MESSAGE_DIALOG) != nullptr;
                } },
            { "the message box is answered",
                [&] {
                    // The previous step has just seen this dialog in the same tick, so it is used
                    // without a null check. The response resumes the component's task, which then
                    // asks for the file.
                    auto* dialog = open_dialog(GTK_TYPE_MESSAGE_DIALOG);
                    save_window_picture(dialog, screenshots / "shell_message_box.png");
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
                    return true;
                } },
            { "the save dialog opens with the suggested name",
                [&] {
                    auto* dialog = open_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
                    if (!dialog)
                        return false;
                    // Only the folder is set. The name must come from the request's "report.vnb",
                    // which the next step checks.
                    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
                    return true;
                } },
            { "the save dialog is answered",
                [&] {
                    auto* dialog = open_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
                    char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                    // The chooser takes over the folder while the main loop runs, so the full path
                    // may not be there at first. Until it equals the suggested name inside the
                    // test's folder, the step is polled again and no answer is given.
                    bool ready = chosen && folder / "report.vnb" == chosen;
                    g_free(chosen);
                    if (!ready)
                        return false;
                    save_window_picture(dialog, screenshots / "shell_save_dialog.png");
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                    return true;
                } },
            { "the awaiting task resumes with the path",
                [&] {
                    // The quotes belong to the JSON form of the text that the page returns.
                    auto expected = "\"saved to " + (folder / "report.vnb").string() + "\"";
                    if (!status.is(
                            expected, in_runtime_world("return document.querySelector('p.status').textContent;")))
                        return false;
                    // Closing the window ends `run_shell`. It is the last action, so an early end
                    // of the shell shows up as an unfinished step.
                    host->request_close();
                    return true;
                } },
        };

        ShellHooks hooks;
        // The steps start from here because the host exists and the main loop serves the timer
        // from now on.
        hooks.on_open = [&](DesktopHost& opened) {
            host = &opened;
            driver.start(std::move(steps));
        };
        // Blocks until the window is closed or the driver's deadline quits the shell, and the
        // steps run inside this call.
        int result
            = run_shell(std::move(options), reactive::component(Acceptance, AcceptanceProps { frame_url }), hooks);

        EXPECT_EQ(result, 0);
        // The exit code does not tell whether the steps were done, so the driver is asked too. The
        // last answers show what the page said instead of what was expected.
        EXPECT_EQ(driver.current(), "finished")
            << "last answers: status " << status.answer.value_or("-") << ", frame " << frame_report.answer.value_or("-")
            << ", main world " << main_world.answer.value_or("-") << ", output " << output.answer.value_or("-");
        if (page_picture) {
            EXPECT_FALSE(save_png(*page_picture, screenshots / "shell_window.png").is_error());
        }
        std::filesystem::remove_all(folder);
    }

    struct BootReaderProps {
        // A pointer and not a copy: the component is created before the boot hook runs, so a
        // copied flag would be false whatever the order of boot and render.
        bool const* booted = nullptr;
    };

    // Shows what the boot had done when the component first rendered.
    Node BootReader(reactive::Scope& scope, BootReaderProps const& props)
    {
        // The text is computed inside the hook and read from there, so that it tells the state at
        // the first render and not at a later one.
        auto const& seen = scope.use_hook<std::string>([&] { return *props.booted ? "booted" : "not booted"; });
        return reactive::Element("p").attribute("class", "boot").child(Node::text(seen)).build();
    }

    TEST(Shell, BootWorkRunsOnceThePageIsRequestedAndBeforeTheFirstRender)
    {
        if (!initialize_toolkit())
            GTEST_SKIP() << "no X display can be opened (run under xvfb-run)";
        DesktopWindowOptions options;
        options.window.title = "Boot order";
        options.window.width = 400;
        options.window.height = 300;

        int boots = 0;
        bool booted = false;
        std::string address_at_boot;
        // Starts as true so that the final check fails if the hook never ran. The count and the
        // empty address do the same for the other two checks.
        bool shown_at_boot = true;
        ShellHooks hooks;
        hooks.before_first_render = [&](DesktopHost& opening) {
            ++boots;
            // The address is null while nothing has been requested. It is stored as an empty
            // string then, which does not match the expected address.
            char const* address = webkit_web_view_get_uri(opening.web_view());
            address_at_boot = address ? address : "";
            shown_at_boot = gtk_widget_get_visible(opening.window());
            // A slow boot: the web view's processes start meanwhile and ask for the page before it ends.
            std::this_thread::sleep_for(700ms);
            // Set only after the pause, so a render that did not wait for the hook to end would
            // show "not booted".
            booted = true;
        };
        DesktopHost* host = nullptr;
        Driver driver;
        Asked rendered;
        std::vector<Driver::Step> steps { { "the page shows what the first render saw",
            [&] {
                // The component's text never changes after its first render, so asking again only
                // covers the time until the element exists, when the answer is null.
                if (!rendered.is("\"booted\"", [&](auto done) {
                        host->evaluate_javascript("return document.querySelector('p.boot')?.textContent"
                                                  " ?? null;",
                            [done](reactive::PageAnswer answer) { done(answer.ok ? answer.value : "error"); });
                    }))
                    return false;
                host->request_close();
                return true;
            } } };
        hooks.on_open = [&](DesktopHost& opened) {
            host = &opened;
            driver.start(std::move(steps));
        };
        int result = run_shell(std::move(options), reactive::component(BootReader, BootReaderProps { &booted }), hooks);

        EXPECT_EQ(result, 0);
        EXPECT_EQ(boots, 1);
        EXPECT_EQ(address_at_boot, "app://app/");
        EXPECT_FALSE(shown_at_boot);
        EXPECT_EQ(driver.current(), "finished") << "last answer: " << rendered.answer.value_or("-");
    }

    // GTK's start in a process of its own (the toolkit starts once per process): whether the window's toolkit
    // came up without GL, and what the environment holds before and after, here and in the web view's process.
    struct ToolkitStart {
        char const* name;
        char const* user_value; // GDK_GL as the user set it; none when null
        char const* while_starting; // here, and in the web view's process, which starts GTK too
        char const* after_start; // once the window is open
        bool gl_off;
    };

    // `name` in the environment that this process's child running `program` started with: "(unset)" without it, none
    // while no such child runs.
    std::optional<std::string> child_environment_value(std::string_view program, std::string_view name)
    {
        // Entries of /proc that are not processes have no status file to read, so `child` stays
        // false and they are passed over.
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
            std::ifstream status(entry.path() / "status");
            std::string line;
            bool child = false;
            while (std::getline(status, line)) {
                if (line.starts_with("PPid:")) {
                    // The line looks like "PPid:", a tab and "42". Five characters are cut off,
                    // and `stol` skips the tab before it reads 42.
                    child = std::stol(line.substr(5)) == static_cast<long>(::getpid());
                    break;
                }
            }
            if (!child)
                continue;
            std::ifstream command_line(entry.path() / "cmdline");
            std::string command;
            // Arguments are separated by null bytes, so the first piece is the program's path. Its
            // last component is compared, as the install folder differs between systems.
            std::getline(command_line, command, '\0');
            if (std::filesystem::path(command).filename() != program)
                continue;
            std::ifstream environment(entry.path() / "environ");
            // The equals sign keeps a longer name with the same beginning from matching. The
            // kernel shows the environment as it was when the program started, so changes that the
            // child makes with `setenv` do not appear.
            std::string const prefix = std::string(name) + "=";
            std::string variable;
            while (std::getline(environment, variable, '\0')) {
                if (variable.starts_with(prefix))
                    return variable.substr(prefix.size());
            }
            return std::string("(unset)");
        }
        return std::nullopt;
    }

    [[noreturn]] void start_toolkit_and_check(ToolkitStart const& start)
    {
        // This runs as the statement of a death test, so the result is the exit code: 1 with a
        // reason on stderr, or 0 at the very end. `_Exit` leaves without running destructors or
        // exit handlers of the toolkit.
        auto fail = [](std::string const& what) {
            std::fprintf(stderr, "%s\n", what.c_str());
            std::_Exit(1);
        };
        auto value = [] {
            char const* set = std::getenv("GDK_GL");
            return std::string(set ? set : "(unset)");
        };
        // Both variables are put into a known state first, because the child inherits whatever the
        // test was started with.
        if (start.user_value)
            ::setenv("GDK_GL", start.user_value, 1);
        else
            ::unsetenv("GDK_GL");
        ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
        prepare_toolkit_environment();
        if (value() != start.while_starting)
            fail("while starting, GDK_GL is " + value());
        if (char const* buffers = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
            !buffers || buffers != std::string("1"))
            fail("the web view's buffers are not set to shared memory before other threads start");
        if (!initialize_toolkit())
            fail("no X display can be opened");
        // Checked again because the web view's processes inherit this environment: the value must
        // not be given back as soon as the toolkit is up.
        if (value() != start.while_starting)
            fail("before the web view's processes start, GDK_GL is " + value());
        // The window opens as the application's does; once its web view's process runs, what each holds is read.
        DesktopWindowOptions options;
        options.window.title = "Toolkit start";
        options.window.width = 300;
        options.window.height = 200;
        std::optional<std::string> in_web_process;
        std::string once_open;
        // The timer function is a plain function pointer without captures, so what it needs is
        // passed in this struct. It lives in the enclosing function and outlasts the timer, which
        // ends no later than the window does.
        struct Watch {
            DesktopHost* host = nullptr;
            std::optional<std::string>* found = nullptr;
            std::chrono::steady_clock::time_point deadline;
        } watch;
        ShellHooks hooks;
        hooks.on_open = [&](DesktopHost& opened) {
            // Read at once when the window opens, the moment that `after_start` describes.
            once_open = value();
            watch = Watch { &opened, &in_web_process, std::chrono::steady_clock::now() + 20s };
            g_timeout_add(
                20,
                +[](gpointer data) -> gboolean {
                    auto* watch = static_cast<Watch*>(data);
                    *watch->found = child_environment_value("WebKitWebProcess", "GDK_GL");
                    // The process may not be running yet, so it is looked for every 20 ms for up
                    // to 20 seconds. After that the window closes anyway and the empty result is
                    // reported below.
                    if (!*watch->found && std::chrono::steady_clock::now() < watch->deadline)
                        return G_SOURCE_CONTINUE;
                    watch->host->request_close();
                    return G_SOURCE_REMOVE;
                },
                &watch);
        };
        if (run_shell(std::move(options), reactive::Element("p").child(Node::text("started")).build(), hooks) != 0)
            fail("the shell did not run");
        // An empty optional is unequal to every string, so a process that was never found fails
        // here as well.
        if (in_web_process != std::string(start.while_starting))
            fail("the web view's process started with GDK_GL " + in_web_process.value_or("(no process found)"));
        if (once_open != start.after_start)
            fail("after the start, GDK_GL is " + once_open);
        if (start.gl_off) {
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            // A GL context is made for a GDK window, which a widget has only once it is realized.
            // The window need not be shown for that.
            gtk_widget_realize(window);
            GError* error = nullptr;
            GdkGLContext* context = gdk_window_create_gl_context(gtk_widget_get_window(window), &error);
            bool const made = context != nullptr;
            if (context)
                g_object_unref(context);
            if (error)
                g_error_free(error);
            gtk_widget_destroy(window);
            if (made)
                fail("the toolkit made a GL context");
        }
        std::_Exit(0);
    }

    TEST(Shell, ToolkitStartsWithoutGlAndGivesTheEnvironmentBack)
    {
        // Only the variable is looked at. A death test in this style runs the test body again in
        // the child up to the checked statement, so starting the toolkit here would start it there
        // before GDK_GL is set.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        // Each start runs in a fresh copy of this program, where the toolkit has not started yet.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ToolkitStart const starts[] = {
            { "no GDK_GL of the user's", nullptr, "disable", "(unset)", true },
            { "the user's own value stands", "gles", "gles", "gles", false },
            { "the user's disable stays after the start", "disable", "disable", "disable", true },
        };
        for (auto const& start : starts)
            EXPECT_EXIT(start_toolkit_and_check(start), ::testing::ExitedWithCode(0), "") << start.name;
    }

    // The session bus as the environment of a start leaves it: the address the user set, a socket in the runtime
    // folder, a `dbus-launch` on the search path.
    struct BusStart {
        char const* name;
        char const* user_address; // none when null
        // The socket is looked for as `bus` inside the folder that XDG_RUNTIME_DIR names.
        bool socket_in_runtime_folder;
        bool launcher_on_path;
        char const* address_after; // "(unset)" when none
    };

    [[noreturn]] void prepare_and_check_bus(BusStart const& start, std::filesystem::path const& folder)
    {
        std::filesystem::create_directories(folder / "run");
        std::filesystem::create_directories(folder / "bin");
        // An empty ordinary file is enough for this case, and nothing listens on it.
        if (start.socket_in_runtime_folder)
            std::ofstream(folder / "run" / "bus") << "";
        if (start.launcher_on_path) {
            std::ofstream(folder / "bin" / "dbus-launch") << "#!/bin/sh\n";
            // A file written through a stream is not executable, and a launcher has to be. PATH is
            // then reduced to this one folder, so a launcher elsewhere on the user's path cannot
            // change the outcome.
            std::filesystem::permissions(folder / "bin" / "dbus-launch", std::filesystem::perms::owner_all);
        }
        ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        ::setenv("PATH", (folder / "bin").c_str(), 1);
        if (start.user_address)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", start.user_address, 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        prepare_toolkit_environment();
        char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::string const after = address ? address : "(unset)";
        std::error_code error;
        // Removed before the comparison, since both ways out use `_Exit` and no later cleanup
        // would run. The error code keeps a failed removal from throwing.
        std::filesystem::remove_all(folder, error);
        if (after != start.address_after) {
            std::fprintf(stderr, "the bus address is %s\n", after.c_str());
            std::_Exit(1);
        }
        std::_Exit(0);
    }

    TEST(Shell, AStartWithoutAnyReachableSessionBusTriesNoneOfItsOwn)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The child runs this line again with its own process id, so each start works in a folder
        // of its own.
        auto const folder = std::filesystem::temp_directory_path() / ("shell-bus-" + std::to_string(::getpid()));
        // With the D-Bus libraries' own launcher installed, a bus can always be started.
        std::error_code error;
        bool const system_launcher = std::filesystem::exists("/usr/bin/dbus-launch", error);
        // The user's address points at a path where no bus is expected, and must still be left as
        // it is. In the first case the expected value depends on the machine, because a launcher
        // in /usr/bin counts even though PATH leaves it out.
        BusStart const starts[] = {
            { "no bus anywhere", nullptr, false, false, system_launcher ? "(unset)" : "disabled:" },
            { "the user's address stands", "unix:path=/nowhere/bus", false, false, "unix:path=/nowhere/bus" },
            { "a socket in the runtime folder", nullptr, true, false, "(unset)" },
            { "a launcher on the search path", nullptr, false, true, "(unset)" },
        };
        for (auto const& start : starts)
            EXPECT_EXIT(prepare_and_check_bus(start, folder), ::testing::ExitedWithCode(0), "") << start.name;
    }

} // namespace
} // namespace platform::webview
