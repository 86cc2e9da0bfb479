#pragma once

#include <gtk/gtk.h>

namespace platform::webview::test {

/// The first visible toplevel window of type `type` (a message or file dialog), or nullptr.
inline GtkWidget* open_dialog(GType type)
{
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item && !found; item = item->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(windows);
    return found;
}

} // namespace platform::webview::test
