#pragma once

#include "platform/reactive/node.hpp"

#include <string>

namespace tarn_ui::gallery {

/// Every icon shape in a grid, each at 24 pixels with its family and name below it.
platform::reactive::Node icon_page();

} // namespace tarn_ui::gallery
