#pragma once

#include <vela_notebook/media/mime.hpp>

namespace vela_notebook::media {

/// Whether a MIME type is shown inline rather than downloaded: top-level type text, image, audio or video, or exactly
/// application/pdf, application/json or application/javascript. Never fails.
[[nodiscard]] bool is_inline_mime(Mime const& mime);

} // namespace vela_notebook::media
