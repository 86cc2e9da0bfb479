#pragma once

#include "platform/reactive/node.hpp"

#include <string>

namespace tarn_ui::gallery {

/// Every icon shape in a grid, each at 24 pixels with its family and name below it.
platform::reactive::Node icon_page();
/// Every component of the kit, with a form whose submission shows as JSON and state that the browser tests read.
platform::reactive::Node kit_page();

} // namespace tarn_ui::gallery
