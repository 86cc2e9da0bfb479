#pragma once

namespace tarn_ui::navigation {

/// Where the last right click fell (page coordinates) and whether a menu opened there shows. A click or a wheel turn
/// anywhere hides it.
struct ContextMenu {
    double x = 0;
    double y = 0;
    bool visible = false;

    bool operator==(ContextMenu const&) const = default;
};

} // namespace tarn_ui::navigation
