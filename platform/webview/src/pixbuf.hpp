#pragma once

#include "platform/webview/image.hpp"

#include <gtk/gtk.h>

#include <optional>

namespace platform::webview {

/// The pixels of `pixbuf` as 8-bit RGBA rows (opaque when it has no alpha channel); none for no pixbuf or one of
/// another sample format.
std::optional<RgbaImage> rgba_of_pixbuf(GdkPixbuf* pixbuf);

} // namespace platform::webview
