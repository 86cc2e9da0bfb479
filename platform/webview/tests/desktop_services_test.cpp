#include "platform/webview/desktop_services.hpp"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

namespace platform::webview {
namespace {

bool display_available()
{
    static bool const available = gtk_init_check(nullptr, nullptr);
    return available;
}

TEST(OpenUri, RefusesOtherSchemesAndMissingFilesBeforeLaunchingAnything)
{
    for (auto const* uri : { "", "javascript:alert(1)", "data:text/html,x", "relative/path", "ftp://host/x",
             "vela://app/x", "https://exa mple.test/" }) {
        SCOPED_TRACE(uri);
        EXPECT_TRUE(open_uri(uri).is_error());
    }
    EXPECT_TRUE(open_path("/nonexistent/vela/file.txt").is_error());
}

TEST(Clipboard, TextAndHtmlRoundTrip)
{
    if (!display_available())
        GTEST_SKIP() << "no X display can be opened (run under xvfb-run)";
    set_clipboard_text("plain ünïcode");
    EXPECT_EQ(clipboard_text(), "plain ünïcode");
    EXPECT_FALSE(clipboard_html().has_value());

    set_clipboard_html("<b>bold</b>", "bold");
    EXPECT_EQ(clipboard_html(), "<b>bold</b>");
    EXPECT_EQ(clipboard_text(), "bold");
}

// Answers the first message dialog that opens with `response`, from inside the dialog's own loop.
void answer_next_dialog(GtkResponseType response)
{
    static GtkResponseType s_response;
    s_response = response;
    g_idle_add(
        +[](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            bool answered = false;
            for (GList* item = windows; item; item = item->next) {
                if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
                    gtk_dialog_response(GTK_DIALOG(item->data), s_response);
                    answered = true;
                    break;
                }
            }
            g_list_free(windows);
            return answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        nullptr);
}

TEST(MessageDialog, ReportsTheButtonChosen)
{
    if (!display_available())
        GTEST_SKIP() << "no X display can be opened (run under xvfb-run)";
    struct Case {
        MessageKind kind;
        GtkResponseType response;
        MessageAnswer answer;
    };
    Case const cases[] = {
        { MessageKind::Question, GTK_RESPONSE_YES, MessageAnswer::Yes },
        { MessageKind::Question, GTK_RESPONSE_NO, MessageAnswer::No },
        { MessageKind::Error, GTK_RESPONSE_OK, MessageAnswer::Ok },
        { MessageKind::Warning, GTK_RESPONSE_DELETE_EVENT, MessageAnswer::Closed },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.response));
        answer_next_dialog(test.response);
        EXPECT_EQ(show_message(nullptr, test.kind, "Vela", "100% <b>plain</b>"), test.answer);
    }
}

} // namespace
} // namespace platform::webview
