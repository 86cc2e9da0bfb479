/*
 * Maps a value to a media type by its kind: null, booleans and numbers have none, strings go
 * through detection, and containers are judged by their contents.
 */
#include <algorithm>
#include <tarn_core/unreachable.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/value/data_frame.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::value {

std::optional<media::MediaType> Value::media_type(media::UrlMediaTypes* urls, media::Wait wait) const
{
    using media::MediaType;
    switch (kind()) {
    case Kind::Null:
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Float:
        return std::nullopt;
    case Kind::String:
        return MediaType::detect(as_string(), urls, wait);
    case Kind::Bytes:
        return MediaType::Binary;
    case Kind::List: {
        auto const& list = as_list();
        // all_of also holds for an empty list, so an empty list counts as a table.
        bool const records = std::all_of(list.begin(), list.end(), [](Value const& item) { return item.is_dict(); });
        return records ? MediaType::Table : MediaType::List;
    }
    case Kind::Dict: {
        auto const& dict = as_dict();
        // A `mime_type` text that parses decides the result ahead of the data frame check; one
        // that does not parse falls through to it.
        if (auto const* mime_text = dict.find("mime_type"); mime_text && mime_text->is_string()) {
            if (auto mime = media::Mime::parse(mime_text->as_string()); !mime.is_error())
                return MediaType::from_mime(mime.value());
        }
        return is_data_frame(dict) ? MediaType::Table : MediaType::Dictionary;
    }
    }
    tarn_core::unreachable();
}

} // namespace vela_notebook::value
