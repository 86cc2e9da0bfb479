// The desktop services of the GTK window: dialogs are shown without a nested main loop and answer from their
// response signal; clipboard reads are GTK's asynchronous requests. Every answer is posted to the UI loop.
#include "pixbuf.hpp"
#include "platform/webview/desktop_host.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace platform::webview {

namespace {

    // The answer of one request, carried through a GTK callback; dropped when the host has gone.
    template<typename T> struct Pending {
        DesktopHost* host;
        platform::reactive::UiLoop* loop;
        std::weak_ptr<bool> alive;
        std::function<void(T)> answer;

        void deliver(T value)
        {
            if (!answer || !alive.lock())
                return;
            loop->post([answer = std::move(answer), value = std::move(value)]() mutable { answer(std::move(value)); });
            answer = nullptr;
        }
    };

    // A file chooser tears its widgets down in some 15-20 ms of the UI thread. One that has answered is hidden at
    // once and destroyed a while later, once what the answer starts (an opening's read, the notebook's first screen
    // in the page) is over: destroyed at once, it held that work back by as long; destroyed as soon as the loop was
    // idle, it held back the page's first frame instead, whose drawing the UI thread takes part in.
    constexpr guint answered_dialog_teardown_ms = 1000;

    void put_away_answered(GtkWidget* dialog)
    {
        gtk_widget_hide(dialog);
        g_timeout_add_full(
            G_PRIORITY_LOW, answered_dialog_teardown_ms,
            +[](gpointer data) -> gboolean {
                gtk_widget_destroy(GTK_WIDGET(data));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(dialog), g_object_unref);
    }

    template<typename T> void free_pending(gpointer data, GClosure*)
    {
        std::unique_ptr<Pending<T>> owned(static_cast<Pending<T>*>(data));
    }

    GtkMessageType message_type(MessageKind kind)
    {
        switch (kind) {
        case MessageKind::Info:
            return GTK_MESSAGE_INFO;
        case MessageKind::Warning:
            return GTK_MESSAGE_WARNING;
        case MessageKind::Error:
            return GTK_MESSAGE_ERROR;
        case MessageKind::Question:
            return GTK_MESSAGE_QUESTION;
        }
        return GTK_MESSAGE_INFO;
    }

    GtkButtonsType gtk_buttons(MessageRequest const& request)
    {
        switch (request.buttons) {
        case MessageButtons::ByKind:
            return request.kind == MessageKind::Question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
        case MessageButtons::Ok:
            return GTK_BUTTONS_OK;
        case MessageButtons::OkCancel:
            return GTK_BUTTONS_OK_CANCEL;
        case MessageButtons::YesNo:
            return GTK_BUTTONS_YES_NO;
        case MessageButtons::YesNoCancel:
            return GTK_BUTTONS_NONE;
        }
        return GTK_BUTTONS_OK;
    }

    MessageAnswer message_answer(gint response)
    {
        switch (response) {
        case GTK_RESPONSE_OK:
            return MessageAnswer::Ok;
        case GTK_RESPONSE_CANCEL:
            return MessageAnswer::Cancel;
        case GTK_RESPONSE_YES:
            return MessageAnswer::Yes;
        case GTK_RESPONSE_NO:
            return MessageAnswer::No;
        default:
            return MessageAnswer::Closed;
        }
    }

    GtkFileChooserAction chooser_action(FileDialogKind kind)
    {
        switch (kind) {
        case FileDialogKind::Open:
        case FileDialogKind::OpenMultiple:
            return GTK_FILE_CHOOSER_ACTION_OPEN;
        case FileDialogKind::Save:
            return GTK_FILE_CHOOSER_ACTION_SAVE;
        case FileDialogKind::Folder:
            return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        }
        return GTK_FILE_CHOOSER_ACTION_OPEN;
    }

    char const* accept_label(FileDialogKind kind)
    {
        switch (kind) {
        case FileDialogKind::Open:
        case FileDialogKind::OpenMultiple:
            return "_Open";
        case FileDialogKind::Save:
            return "_Save";
        case FileDialogKind::Folder:
            return "_Select";
        }
        return "_Open";
    }

} // namespace

void DesktopHost::show_message(MessageRequest request, std::function<void(MessageAnswer)> answer)
{
    auto* parent = m_state == WindowState::Closed ? nullptr : GTK_WINDOW(m_window);
    // The text is shown as plain text, never as markup.
    GtkWidget* dialog
        = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            message_type(request.kind), gtk_buttons(request), "%s", request.text.c_str());
    // GTK has no preset of three answers.
    if (request.buttons == MessageButtons::YesNoCancel) {
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_No", GTK_RESPONSE_NO, "_Yes",
            GTK_RESPONSE_YES, nullptr);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    auto pending = std::make_unique<Pending<MessageAnswer>>(
        Pending<MessageAnswer> { this, &m_loop, m_alive, std::move(answer) });
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        static_cast<Pending<MessageAnswer>*>(data)->deliver(message_answer(response));
        gtk_widget_destroy(GTK_WIDGET(self));
    }),
        pending.release(), free_pending<MessageAnswer>, GConnectFlags {});
    gtk_widget_show(dialog);
}

void DesktopHost::choose_files(
    FileDialogRequest request, std::function<void(std::vector<std::filesystem::path>)> answer)
{
    using Paths = std::vector<std::filesystem::path>;
    auto* parent = m_state == WindowState::Closed ? nullptr : GTK_WINDOW(m_window);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), parent, chooser_action(request.kind),
        "_Cancel", GTK_RESPONSE_CANCEL, accept_label(request.kind), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.kind == FileDialogKind::OpenMultiple);
    if (!request.start_folder.empty())
        gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
    if (request.kind == FileDialogKind::Save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.suggested_name.empty())
            gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
    }
    for (auto const& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (auto const& pattern : filter.patterns)
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    bool opens = request.kind == FileDialogKind::Open || request.kind == FileDialogKind::OpenMultiple;
    auto pending = std::make_unique<Pending<Paths>>(Pending<Paths> { this, &m_loop, m_alive, std::move(answer) });
    g_object_set_data(G_OBJECT(dialog), "dialog-opens", GINT_TO_POINTER(opens ? 1 : 0));
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* pending = static_cast<Pending<Paths>*>(data);
        Paths paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
            for (GSList* item = files; item; item = item->next) {
                paths.emplace_back(static_cast<char const*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
        }
        // The user chose these files: the page may load them.
        bool opens = g_object_get_data(G_OBJECT(self), "dialog-opens") != nullptr;
        if (opens && pending->alive.lock()) {
            for (auto const& path : paths)
                pending->host->allow_file(path);
        }
        pending->deliver(std::move(paths));
        // The dialog answers once: the handler goes, and with it the pending answer, once this call is over.
        g_signal_handlers_disconnect_matched(self, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
        put_away_answered(GTK_WIDGET(self));
    }),
        pending.release(), free_pending<Paths>, GConnectFlags {});
    gtk_widget_show(dialog);
}

void DesktopHost::read_clipboard_text(std::function<void(std::optional<std::string>)> answer)
{
    using Text = std::optional<std::string>;
    // Owned by the callback, which GTK calls exactly once.
    auto pending = std::make_unique<Pending<Text>>(Pending<Text> { this, &m_loop, m_alive, std::move(answer) });
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        +[](GtkClipboard*, gchar const* text, gpointer data) {
            std::unique_ptr<Pending<Text>> owned(static_cast<Pending<Text>*>(data));
            owned->deliver(text ? Text(text) : std::nullopt);
        },
        pending.release());
}

void DesktopHost::read_clipboard_image(std::function<void(std::optional<RgbaImage>)> answer)
{
    using Image = std::optional<RgbaImage>;
    // Owned by the callback, which GTK calls exactly once.
    auto pending = std::make_unique<Pending<Image>>(Pending<Image> { this, &m_loop, m_alive, std::move(answer) });
    gtk_clipboard_request_image(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        +[](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
            std::unique_ptr<Pending<Image>> owned(static_cast<Pending<Image>*>(data));
            owned->deliver(rgba_of_pixbuf(pixbuf));
        },
        pending.release());
}

void DesktopHost::write_clipboard_text(std::string const& text)
{
    set_clipboard_text(text);
}

void DesktopHost::write_clipboard_image(RgbaImage const& image)
{
    // The services' write has no answer: an image that cannot be one leaves the clipboard as it was.
    (void)set_clipboard_image(image);
}

void DesktopHost::set_title(std::string const& title)
{
    m_options.window.title = title;
    if (m_state != WindowState::Closed)
        gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

void DesktopHost::set_fullscreen(bool fullscreen)
{
    m_options.window.fullscreen = fullscreen;
    if (m_state == WindowState::Closed)
        return;
    if (fullscreen)
        gtk_window_fullscreen(GTK_WINDOW(m_window));
    else
        gtk_window_unfullscreen(GTK_WINDOW(m_window));
}

} // namespace platform::webview
