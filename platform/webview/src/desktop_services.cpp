#include "platform/webview/desktop_services.hpp"

#include "platform/webview/desktop_host.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace platform::webview {

namespace {

Result<void> launch_uri(std::string const& uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return {};
    std::string message = error && error->message ? error->message : "no application can open it";
    if (error)
        g_error_free(error);
    return Error { message };
}

GtkWindow* window_of(DesktopHost* parent)
{
    return parent && parent->window_state() != WindowState::Closed ? GTK_WINDOW(parent->window()) : nullptr;
}

void add_filters(GtkFileChooser* chooser, std::vector<FileFilter> const& filters)
{
    for (auto const& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (auto const& pattern : filter.patterns)
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

std::optional<std::filesystem::path> run_chooser(GtkFileChooserNative* chooser)
{
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = std::filesystem::path(file);
            g_free(file);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

struct HtmlContent {
    std::string html;
    std::string text;
};

enum ClipboardTarget : guint {
    HtmlTarget,
    TextTarget,
};

void provide_clipboard(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
{
    auto const* content = static_cast<HtmlContent const*>(data);
    if (info == HtmlTarget) {
        gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
            reinterpret_cast<guchar const*>(content->html.data()), static_cast<gint>(content->html.size()));
        return;
    }
    gtk_selection_data_set_text(selection, content->text.c_str(), static_cast<gint>(content->text.size()));
}

void clear_clipboard(GtkClipboard*, gpointer data)
{
    std::unique_ptr<HtmlContent> owned(static_cast<HtmlContent*>(data));
}

} // namespace

Result<void> open_uri(std::string const& uri)
{
    char* scheme = g_uri_parse_scheme(uri.c_str());
    std::string lowered = scheme ? scheme : "";
    g_free(scheme);
    for (auto& c : lowered)
        c = static_cast<char>(g_ascii_tolower(c));
    if (lowered != "http" && lowered != "https" && lowered != "mailto" && lowered != "file")
        return Error { "only http, https, mailto and file addresses are opened" };
    if (!g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr))
        return Error { "invalid URL: " + uri };
    return launch_uri(uri);
}

Result<void> open_path(std::filesystem::path const& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return Error { "nothing exists at " + path.string() };
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return launch_uri(text);
}

void set_clipboard_text(std::string const& text)
{
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

void set_clipboard_html(std::string const& html, std::string const& text)
{
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, HtmlTarget);
    gtk_target_list_add_text_targets(list, TextTarget);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    auto content = std::make_unique<HtmlContent>(HtmlContent { html, text });
    // On success the clipboard owns the content until it calls `clear_clipboard`.
    if (gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, static_cast<guint>(count),
            provide_clipboard, clear_clipboard, content.get()))
        content.release();
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
}

std::optional<std::string> clipboard_text()
{
    char* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text)
        return std::nullopt;
    std::string result(text);
    g_free(text);
    return result;
}

std::optional<std::string> clipboard_html()
{
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern_static_string("text/html"));
    if (!data)
        return std::nullopt;
    gint length = 0;
    guchar const* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::optional<std::string> result;
    if (bytes && length >= 0)
        result = std::string(reinterpret_cast<char const*>(bytes), static_cast<std::size_t>(length));
    gtk_selection_data_free(data);
    return result;
}

std::optional<std::filesystem::path> choose_file_to_open(
    DesktopHost* parent, std::string const& title, std::vector<FileFilter> const& filters)
{
    auto* chooser = gtk_file_chooser_native_new(
        title.c_str(), window_of(parent), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    add_filters(GTK_FILE_CHOOSER(chooser), filters);
    auto chosen = run_chooser(chooser);
    // The user chose the file: the page may load it.
    if (chosen && parent)
        parent->allow_file(*chosen);
    return chosen;
}

std::optional<std::filesystem::path> choose_file_to_save(DesktopHost* parent, std::string const& title,
    std::string const& suggested_name, std::vector<FileFilter> const& filters)
{
    auto* chooser = gtk_file_chooser_native_new(
        title.c_str(), window_of(parent), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (!suggested_name.empty())
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested_name.c_str());
    add_filters(GTK_FILE_CHOOSER(chooser), filters);
    return run_chooser(chooser);
}

std::optional<std::filesystem::path> choose_folder(DesktopHost* parent, std::string const& title)
{
    auto* chooser = gtk_file_chooser_native_new(
        title.c_str(), window_of(parent), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    return run_chooser(chooser);
}

MessageAnswer show_message(DesktopHost* parent, MessageKind kind, std::string const& title, std::string const& text)
{
    GtkMessageType type = GTK_MESSAGE_INFO;
    switch (kind) {
    case MessageKind::Info:
        type = GTK_MESSAGE_INFO;
        break;
    case MessageKind::Warning:
        type = GTK_MESSAGE_WARNING;
        break;
    case MessageKind::Error:
        type = GTK_MESSAGE_ERROR;
        break;
    case MessageKind::Question:
        type = GTK_MESSAGE_QUESTION;
        break;
    }
    GtkButtonsType buttons = kind == MessageKind::Question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
    // The text is shown as plain text, never as markup.
    GtkWidget* dialog = gtk_message_dialog_new(
        window_of(parent), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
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

} // namespace platform::webview
