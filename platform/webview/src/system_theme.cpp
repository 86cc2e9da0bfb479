/*
 * Tells whether the desktop prefers a light theme, by reading its GSettings colour scheme and
 * mapping the name to a bool. A missing source, schema or key is returned as an error before any
 * value is read, because GSettings aborts the process when asked for a schema or key that is not
 * installed.
 */
#include "platform/webview/system_theme.hpp"

#include <gio/gio.h>
#include <memory>
#include <string>

namespace platform::webview {

namespace {

    constexpr char interface_schema[] = "org.gnome.desktop.interface";
    constexpr char color_scheme_key[] = "color-scheme";

} // namespace

// True means light, and "default" counts as light; an unknown name, the empty one included, is an
// error.
Result<bool> light_theme_of_color_scheme(std::string_view color_scheme)
{
    if (color_scheme == "prefer-dark")
        return false;
    if (color_scheme == "default" || color_scheme == "prefer-light")
        return true;
    return Error("unknown colour scheme `" + std::string(color_scheme) + "`");
}

Result<bool> system_prefers_light_theme()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default(); // not owned
    if (source == nullptr)
        return Error("the desktop settings are not installed");
    // TRUE searches the parent sources as well.
    std::unique_ptr<GSettingsSchema, void (*)(GSettingsSchema*)> schema(
        g_settings_schema_source_lookup(source, interface_schema, TRUE), &g_settings_schema_unref);
    if (!schema || !g_settings_schema_has_key(schema.get(), color_scheme_key))
        return Error("the desktop has no colour-scheme setting");
    std::unique_ptr<GSettings, void (*)(gpointer)> settings(
        g_settings_new_full(schema.get(), nullptr, nullptr), &g_object_unref);
    std::unique_ptr<gchar, void (*)(gpointer)> value(g_settings_get_string(settings.get(), color_scheme_key), &g_free);
    return light_theme_of_color_scheme(value ? value.get() : "");
}

} // namespace platform::webview
