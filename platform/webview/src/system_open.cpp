/*
 * Opens a file in the desktop's default application through GIO, which takes it as a URI; a failed
 * launch comes back as an error.
 */
#include "platform/webview/system_open.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace platform::webview {

Result<void> open_with_system(std::filesystem::path const& path)
{
    // GIO would resolve a relative path against the current directory.
    if (!path.is_absolute())
        return Error("not an absolute path: " + path.string());
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
    std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), &g_free);
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.get(), nullptr, &error))
        return {};
    // Copies GIO's text, which is freed with the error below.
    std::string message = error ? error->message : "no application opens " + std::string(uri.get());
    if (error)
        g_error_free(error);
    return Error(std::move(message));
}

} // namespace platform::webview
