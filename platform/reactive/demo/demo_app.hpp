#pragma once

#include "platform/reactive/node.hpp"

namespace platform::reactive::demo {

/// The demo application that the hosts show and the browser tests drive: a counter, a text field with an echo, a
/// form, a keyed list that reorders and an area with its own context menu.
Node demo_app();

} // namespace platform::reactive::demo
