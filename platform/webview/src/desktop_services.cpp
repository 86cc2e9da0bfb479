/*
 * Hands addresses and files to the desktop's default applications and moves text, HTML and images
 * through the GTK clipboard. Both openers end in `launch_uri`: one first filters the scheme, the
 * other first turns an existing path into a file URI. Copied HTML stays in a heap block that GTK
 * holds and that the two callbacks serve and free. Images cross the boundary as tightly packed
 * 8-bit RGBA, four bytes a pixel with no row padding.
 */
#include "platform/webview/desktop_services.hpp"

#include "pixbuf.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace platform::webview {

namespace {

    Result<void> launch_uri(std::string const& uri)
    {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
            return {};
        // The message is copied into a string here because `g_error_free` below releases the text
        // it comes from.
        std::string message = error && error->message ? error->message : "no application can open it";
        if (error)
            g_error_free(error);
        return Error { message };
    }

    // Both forms of one copy, kept together because the format is chosen only when something
    // pastes.
    struct HtmlContent {
        std::string html;
        std::string text;
    };

    // These numbers are registered with each target in `set_clipboard_html` and come back as
    // `info` in `provide_clipboard`.
    enum ClipboardTarget : guint {
        HtmlTarget,
        TextTarget,
    };

    // GTK calls this when a paste asks for the data, possibly long after the copy and more than
    // once, so it reads the content without consuming it.
    void provide_clipboard(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
    {
        auto const* content = static_cast<HtmlContent const*>(data);
        if (info == HtmlTarget) {
            // The 8 is the number of bits per unit, which marks the data as plain bytes.
            gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                reinterpret_cast<guchar const*>(content->html.data()), static_cast<gint>(content->html.size()));
            return;
        }
        // GTK converts the UTF-8 text to whichever text target was asked for.
        gtk_selection_data_set_text(selection, content->text.c_str(), static_cast<gint>(content->text.size()));
    }

    // GTK calls this once the clipboard contents are replaced or cleared; the `unique_ptr` takes
    // the block back and deletes it on return.
    void clear_clipboard(GtkClipboard*, gpointer data)
    {
        std::unique_ptr<HtmlContent> owned(static_cast<HtmlContent*>(data));
    }

} // namespace

// Borrows the pixbuf: the caller keeps its own reference. A null pixbuf gives an empty result, so
// a failed clipboard read can be passed straight in.
std::optional<RgbaImage> rgba_of_pixbuf(GdkPixbuf* pixbuf)
{
    if (!pixbuf)
        return std::nullopt;
    // Both branches yield a reference owned here, either an extra one on the same pixbuf or a new
    // copy with alpha, so one unref is right for both.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                       : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
        if (rgba)
            g_object_unref(rgba);
        return std::nullopt;
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
    auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
    guchar const* pixels = gdk_pixbuf_read_pixels(rgba);
    image.pixels.reserve(std::size_t { image.width } * image.height * 4);
    // Rows are copied one by one because the stride may exceed the pixel bytes. With width 3 and
    // stride 16, row 2 starts at byte 32 and 12 bytes are taken. The last row may lack its
    // padding, so a single copy of stride times height could read past the end.
    for (std::uint32_t row = 0; row < image.height; ++row) {
        auto const* line = pixels + row * stride;
        image.pixels.insert(image.pixels.end(), line, line + std::size_t { image.width } * 4);
    }
    g_object_unref(rgba);
    return image;
}

// Only the four listed schemes get through. An address without a scheme leaves `lowered` empty and
// is refused by the same test.
Result<void> open_uri(std::string const& uri)
{
    char* scheme = g_uri_parse_scheme(uri.c_str());
    std::string lowered = scheme ? scheme : "";
    g_free(scheme);
    // Schemes ignore case, so "HTTPS" must match "https". Only this copy is lowered; the address
    // is launched as given.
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
    // With an error code `exists` does not throw; a path that cannot be examined counts as absent.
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

// Offers one copy both as HTML and as plain text, so that targets without HTML support can still
// paste it.
Result<void> set_clipboard_html(std::string const& html, std::string const& text)
{
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, HtmlTarget);
    // This adds several text targets under the same number, which is why `provide_clipboard` needs
    // just one text branch.
    gtk_target_list_add_text_targets(list, TextTarget);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    auto content = std::make_unique<HtmlContent>(HtmlContent { html, text });
    // On success the clipboard owns the content until it calls `clear_clipboard`.
    bool const taken = gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
        static_cast<guint>(count), provide_clipboard, clear_clipboard, content.get());
    // When GTK refuses, it ignores the callbacks, so `content` stays owned here and is freed on
    // return.
    if (taken)
        content.release();
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    if (!taken)
        return Error { "the display did not hand over the clipboard" };
    return {};
}

Result<void> set_clipboard_image(RgbaImage const& image)
{
    if (image.width == 0 || image.height == 0)
        return Error { "the image is empty" };
    // The pixbuf below reads rows by width and height alone, so the buffer must match exactly: a 2
    // × 2 image needs 16 bytes.
    if (image.pixels.size() != std::size_t { image.width } * image.height * 4)
        return Error { "the image holds " + std::to_string(image.pixels.size()) + " bytes, not "
            + std::to_string(image.width) + " × " + std::to_string(image.height) + " × 4" };
    // `g_bytes_new` copies the pixels, so the clipboard does not depend on the caller's image
    // staying alive.
    auto* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
    g_object_unref(pixbuf);
    return {};
}

// GTK runs the main loop while it waits for the owner of the clipboard, so other callbacks can run
// before this returns. The result is empty when no text is available.
std::optional<std::string> wait_for_clipboard_text()
{
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text)
        return std::nullopt;
    std::string copy(text);
    g_free(text);
    return copy;
}

std::optional<RgbaImage> wait_for_clipboard_image()
{
    GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    auto image = rgba_of_pixbuf(pixbuf);
    if (pixbuf)
        g_object_unref(pixbuf);
    return image;
}

} // namespace platform::webview
