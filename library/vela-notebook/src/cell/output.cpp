/*
 * Builds cell outputs from results and converts them to and from TOML. Output::from_value turns an
 * error into error text, renders typst or markdown resources when a renderer is set, and stores
 * other values as they are. Output::write_toml and Output::from_toml are the two directions of
 * storage and must agree on keys and encodings. Values are written by write_toml_value and
 * write_dict, which call each other for nested data and shorten long tables to sample rows plus a
 * total. Saving such a table therefore loses the remaining rows.
 */
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/value/data_frame.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/base64.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vela_notebook::cell {

using value::Dict;
using value::List;
using value::Value;

namespace {

    // Holds a reference to the string inside the inspected value, so it is usable just while that
    // value stays alive and unmoved.
    struct TextResource {
        media::Mime mime;
        std::string const& content;
    };

    // A non-empty dict whose `mime_type` is a MIME type of top-level type text and whose `content` is a string.
    std::optional<TextResource> text_resource(Value const& value)
    {
        auto const* dict = value.if_dict();
        if (!dict || dict->empty())
            return std::nullopt;
        auto const* mime_text = dict->find("mime_type");
        auto const* content = dict->find("content");
        if (!mime_text || !mime_text->is_string() || !content || !content->is_string())
            return std::nullopt;
        auto mime = media::Mime::parse(mime_text->as_string());
        if (mime.is_error() || mime.value().type() != "text")
            return std::nullopt;
        return TextResource { mime.release_value(), content->as_string() };
    }

    Output error_output(std::string message)
    {
        Output output;
        output.data = ErrorText { std::move(message) };
        output.media_type = media::MediaType::Error;
        return output;
    }

    // The first `count` items as an inline array.
    void write_sample_list(std::string& text, List const& list, std::size_t count)
    {
        // The count isn't checked against the list, so callers must bound it: they pass the list's
        // size, a minimum with that size, or the sample size after finding the list longer.
        text.push_back('[');
        for (std::size_t index = 0; index < count; ++index) {
            if (index > 0)
                text.append(", ");
            write_toml_value(text, list[index]);
        }
        text.push_back(']');
    }

    // The first entry of an inline table opens it; `{}` stands for one without entries.
    void write_inline_key(std::string& text, bool& first, std::string_view key)
    {
        // Keys a and b with values 1 and 2 give "{ a = 1, b = 2 }". The caller writes each value
        // after the key and passes the same flag on to write_inline_end.
        text.append(first ? "{ " : ", ");
        first = false;
        toml::write_key(text, key);
        text.append(" = ");
    }

    void write_inline_end(std::string& text, bool first)
    {
        // If the flag is still true, no key was written and nothing has been opened, so both
        // braces are written at once.
        text.append(first ? "{}" : " }");
    }

    void write_frame_samples(std::string& text, Dict const& frame, std::size_t rows)
    {
        // The result has the form { samples = { columns = [...], series = {...} }, total_rows = N
        // }, where N is the full row count before shortening.
        text.append("{ samples = { columns = [");
        bool first_column = true;
        for (auto const& name : value::data_frame_columns(frame)) {
            if (!first_column)
                text.append(", ");
            first_column = false;
            toml::write_string(text, name);
        }
        text.append("], series = ");
        bool first = true;
        for (auto const& entry : value::data_frame_series(frame)) {
            auto const* cells = entry.value.if_list();
            // A series that isn't a list is left out, though its name may still stand in the
            // columns.
            if (!cells)
                continue;
            write_inline_key(text, first, entry.key);
            // Series may differ in length; the minimum keeps a short one from being read past its
            // end.
            write_sample_list(text, *cells, std::min(cells->size(), value::table_sample_rows));
        }
        write_inline_end(text, first);
        text.append(" }, total_rows = ");
        toml::write_integer(text, static_cast<std::int64_t>(rows));
        text.append(" }");
    }

    void write_dict(std::string& text, Dict const& dict)
    {
        // A frame with exactly table_sample_rows rows is still written whole, as an ordinary dict.
        if (auto const shape = value::data_frame_shape(dict); shape && shape->rows > value::table_sample_rows) {
            write_frame_samples(text, dict, shape->rows);
            return;
        }
        bool first = true;
        for (auto const& entry : dict) {
            write_inline_key(text, first, entry.key);
            write_toml_value(text, entry.value);
        }
        write_inline_end(text, first);
    }

    // Seconds as a float, cut to whole nanoseconds.
    double seconds_of(std::chrono::nanoseconds duration)
    {
        auto const nanoseconds = duration.count() < 0 ? 0 : duration.count();
        // Whole seconds and the remainder are converted separately because a count above 2^53 may
        // not fit a double exactly. For 1,500,000,000 nanoseconds this gives 1 + 0.5 = 1.5.
        auto const seconds = nanoseconds / 1'000'000'000;
        auto const rest = nanoseconds % 1'000'000'000;
        double const total = static_cast<double>(seconds) + static_cast<double>(rest) / 1e9;
        return std::trunc(total * 1e9) / 1e9;
    }

    // A stored time no duration can hold (negative, not a number, beyond the nanosecond range) reads as zero.
    std::chrono::nanoseconds duration_of(double seconds)
    {
        if (!std::isfinite(seconds) || seconds < 0)
            return std::chrono::nanoseconds(0);
        // Rounding picks the nearest nanosecond, which absorbs small floating-point errors from
        // seconds_of: 1.5 becomes 1,500,000,000 again.
        double const nanoseconds = std::round(seconds * 1e9);
        // The largest 64-bit integer becomes 2^63 as a double, one more than the type can hold, so
        // equality must be rejected before the cast too.
        if (nanoseconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
            return std::chrono::nanoseconds(0);
        return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
    }

    bool is_binary_resource_type(std::string const& mime_text)
    {
        // A MIME type that can't be parsed counts as not binary, so from_toml leaves its content
        // as text.
        auto mime = media::Mime::parse(mime_text);
        return !mime.is_error() && mime.value().type() != "text";
    }

} // namespace

Output Output::from_value(Result<Value> result, DocumentRenderers const& renderers)
{
    if (result.is_error())
        return error_output(std::string(result.error().message()));
    Value value = result.release_value();
    if (auto const resource = text_resource(value)) {
        auto const subtype = resource->mime.subtype();
        // A copy is needed: the resource refers into the value, which may be moved into the output
        // below, and the text is still needed after that.
        std::string raw_text = resource->content;
        Output output;
        output.media_type = media::MediaType::Text;
        std::function<Result<std::string>(std::string_view)> const* renderer = nullptr;
        // An unset renderer tests false, so the resource then falls through to being stored as a
        // plain value.
        if ((subtype == "typst" || subtype == "x-typst") && renderers.typst_svg)
            renderer = &renderers.typst_svg;
        if ((subtype == "markdown" || subtype == "x-markdown") && renderers.markdown_html)
            renderer = &renderers.markdown_html;
        if (renderer) {
            auto rendered = (*renderer)(raw_text);
            if (rendered.is_error()) {
                output.data = ErrorText { std::string(rendered.error().message()) };
                output.media_type = media::MediaType::Error;
            } else {
                output.data = Value(rendered.release_value());
            }
        } else {
            output.data = std::move(value);
        }
        // Runs for rendered, failed and unrendered resources alike, so the source text stays
        // available even when data holds an error.
        set_raw_text(output.extra, raw_text);
        return output;
    }
    Output output;
    // The media type must be asked for before the value is moved away on the next statement.
    output.media_type = value.media_type().value_or(media::MediaType::Value);
    output.data = std::move(value);
    return output;
}

void Output::write_toml(std::string& text) const
{
    text.append("media_type = ");
    toml::write_string(text, media_type.name());
    text.append("\nexecution_time = ");
    toml::write_float(text, seconds_of(execution_time));
    text.push_back('\n');
    // Written just for unfinished outputs. When the key is absent, from_toml keeps the initial
    // value of the field.
    if (!completed)
        text.append("completed = false\n");
    // Error text and data exclude each other. A null value writes no data key, and from_toml then
    // uses a default-constructed Value.
    if (auto const* error = error_text()) {
        text.append("error = ");
        toml::write_string(text, *error);
        text.push_back('\n');
    } else if (auto const* stored = value(); stored && !stored->is_null()) {
        text.append("data = ");
        write_toml_value(text, *stored);
        text.push_back('\n');
    }
    if (!extra.empty()) {
        text.append("extra = ");
        write_dict(text, extra);
        text.push_back('\n');
    }
}

Output Output::from_toml(toml::Value stored)
{
    Output output;
    auto* table = stored.if_table();
    if (!table) {
        // Anything but a table is taken as the bare data, with all other fields at their initial
        // values.
        output.data = value::value_from_toml(std::move(stored));
        return output;
    }
    // Read first, because the error and base64 handling below depend on the media type. An unknown
    // name keeps the initial type.
    if (auto const* name = table->find("media_type"); name && name->if_string()) {
        if (auto kind = media::MediaType::from_name(*name->if_string()); !kind.is_error())
            output.media_type = kind.value();
    }
    auto const* error = table->find("error");
    // An error key counts just together with the Error media type; otherwise it is ignored and
    // data is read.
    if (output.media_type == media::MediaType::Error && error && error->if_string()) {
        output.data = ErrorText { *error->if_string() };
    } else {
        auto* data_item = table->find("data");
        Value data = data_item ? value::value_from_toml(std::move(*data_item)) : Value();
        // Undoes the base64 form that write_toml_value gives bytes. If decoding fails, the string
        // is kept as it is.
        if (output.media_type == media::MediaType::Binary && data.is_string()) {
            if (auto bytes = platform::base::text::base64_decode(data.as_string()); !bytes.is_error())
                data = Value(value::Bytes(bytes.release_value()));
        }
        // Bytes content of a resource was saved as base64; a text type's content is text and stays so.
        if (auto* dict = data.if_dict(); dict && !dict->empty()) {
            auto const* mime_text = dict->find("mime_type");
            auto const* content = dict->find("content");
            if (mime_text && mime_text->is_string() && content && content->is_string()
                && is_binary_resource_type(mime_text->as_string())) {
                if (auto bytes = platform::base::text::base64_decode(content->as_string()); !bytes.is_error())
                    set_content_bytes(*dict, value::Bytes(bytes.release_value()));
            }
        }
        output.data = std::move(data);
    }
    if (auto const* time = table->find("execution_time"); time && time->if_float())
        output.execution_time = duration_of(*time->if_float());
    if (auto* extra = table->find("extra"); extra && extra->if_table())
        output.extra = value::value_from_toml(std::move(*extra)).as_dict();
    if (auto const* completed = table->find("completed"); completed && completed->if_bool())
        output.completed = *completed->if_bool();
    // write_toml doesn't save this flag, so it is cleared explicitly on an output read from a
    // table.
    output.continue_with_next = false;
    return output;
}

void write_toml_value(std::string& text, Value const& value)
{
    switch (value.kind()) {
    case value::Kind::Null:
        // TOML has no null, so a null nested in a list or dict is written as this string.
        toml::write_string(text, "null");
        return;
    case value::Kind::Bool:
        text.append(value.as_bool() ? "true" : "false");
        return;
    case value::Kind::Integer:
        toml::write_integer(text, value.as_integer());
        return;
    case value::Kind::Float:
        toml::write_float(text, value.as_float());
        return;
    case value::Kind::String:
        toml::write_string(text, value.as_string());
        return;
    case value::Kind::Bytes:
        toml::write_string(text, platform::base::text::base64_encode(value.as_bytes().span()));
        return;
    case value::Kind::List: {
        auto const& list = value.as_list();
        // An empty list also passes this test, but the size check below sends it on to be written
        // as []. One item that isn't a dict is enough to have a list written whole, whatever its
        // length.
        bool const records = std::all_of(list.begin(), list.end(), [](Value const& item) { return item.is_dict(); });
        if (records && list.size() > value::table_sample_rows) {
            text.append("{ samples = ");
            // Each sample goes through write_toml_value again, so long tables inside a sample are
            // shortened too. With one dict more than the sample size, the last is dropped and
            // total_rows still counts it.
            write_sample_list(text, list, value::table_sample_rows);
            text.append(", total_rows = ");
            toml::write_integer(text, static_cast<std::int64_t>(list.size()));
            text.append(" }");
            return;
        }
        write_sample_list(text, list, list.size());
        return;
    }
    case value::Kind::Dict:
        write_dict(text, value.as_dict());
        return;
    }
    tarn_core::unreachable();
}

std::optional<Value> set_mime_type(Dict& dict, std::string_view mime)
{
    // text_resource and from_toml look up this same key, so a rename has to reach them as well.
    return dict.insert("mime_type", Value(mime));
}

std::optional<Value> set_raw_text(Dict& dict, std::string_view text)
{
    // cell_output_raw_text reads this key to fill the plain half of copied content.
    return dict.insert("raw_text", Value(text));
}

std::optional<Value> set_content_bytes(Dict& dict, value::Bytes bytes)
{
    // Stored as bytes, the content no longer matches text_resource, which requires a string.
    return dict.insert("content", Value(std::move(bytes)));
}

} // namespace vela_notebook::cell
