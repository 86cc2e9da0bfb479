#include "platform/webview/desktop_services.hpp"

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

} // namespace platform::webview
