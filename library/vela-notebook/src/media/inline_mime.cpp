/*
 * Accepts text, image, audio and video types whatever their subtype, and from the remaining types
 * just PDF, JSON and JavaScript.
 */
#include <vela_notebook/media/inline_mime.hpp>

namespace vela_notebook::media {

bool is_inline_mime(Mime const& mime)
{
    auto const type = mime.type();
    if (type == "text" || type == "image" || type == "audio" || type == "video")
        return true;
    return mime.is("application/pdf") || mime.is("application/json") || mime.is("application/javascript");
}

} // namespace vela_notebook::media
