/*
 * Renders the select list of a query, or `*` when it names no fields. An entry takes one of four
 * forms: `alias:expression`, text that already holds double quotes, a dotted name, or a plain
 * column that gets the model name in front. The rest is a small UTF-8 reader used to trim white
 * space around an alias.
 */
#include <tarn_orm/query/projection.hpp>

#include <tarn_orm/sql/quote.hpp>

#include <fmt/format.h>

namespace tarn_orm::query {

namespace {

    bool is_white_space(char32_t character)
    {
        return character == U' ' || (character >= U'\t' && character <= U'\r') || character == 0x85 || character == 0xA0
            || character == 0x1680 || (character >= 0x2000 && character <= 0x200A) || character == 0x2028
            || character == 0x2029 || character == 0x202F || character == 0x205F || character == 0x3000;
    }

    // The code point that starts at `text[position]` and its length in bytes; a broken sequence counts as one byte.
    std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t position)
    {
        auto const lead = static_cast<unsigned char>(text[position]);
        std::size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6         ? 2
            : (lead >> 4) == 0xE         ? 3
            : (lead >> 3) == 0x1E        ? 4
                                         : 1;
        // A sequence cut off by the end of the text is read as one byte, which keeps the loop
        // below within bounds.
        if (position + length > text.size())
            return { lead, 1 };
        // The shifted mask keeps the payload bits of the lead byte: for length 3 it is 0x0F. The
        // bytes E3 80 80 start with 3 and end as 0x3000, the ideographic space.
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t index = 1; index < length; ++index)
            value = (value << 6) | (static_cast<unsigned char>(text[position + index]) & 0x3F);
        return { value, length };
    }

    std::string_view trim_unicode(std::string_view text)
    {
        while (!text.empty()) {
            auto const [character, length] = code_point_at(text, 0);
            if (!is_white_space(character))
                break;
            text.remove_prefix(length);
        }
        // Scan back over continuation bytes to the start of the last code point.
        while (!text.empty()) {
            std::size_t start = text.size() - 1;
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                --start;
            auto const [character, length] = code_point_at(text, start);
            // The code point has to reach exactly to the end; otherwise the last bytes belong to
            // no complete sequence and trimming stops.
            if (start + length != text.size() || !is_white_space(character))
                break;
            text.remove_suffix(length);
        }
        return text;
    }

    std::string render_field(std::string_view model_name, std::string_view field)
    {
        // Tested first, as the expression after the colon may hold quotes and dots itself. The
        // split is at the first colon, so an alias cannot contain one, and the expression is taken
        // as finished SQL.
        if (auto const colon = field.find(':'); colon != std::string_view::npos) {
            auto const alias = trim_unicode(field.substr(0, colon));
            return fmt::format("{} AS {}", field.substr(colon + 1), sql::quote_identifier(alias));
        }
        if (field.find('"') != std::string_view::npos)
            return std::string(field);
        if (field.find('.') != std::string_view::npos)
            return sql::quote_identifier(field);
        return sql::quote_identifier(model_name) + "." + sql::quote_identifier(field);
    }

} // namespace

std::string format_fields(std::string_view model_name, Query const& query)
{
    if (query.fields.empty())
        return "*";
    std::vector<std::string> rendered;
    rendered.reserve(query.fields.size());
    for (auto const& field : query.fields)
        rendered.push_back(render_field(model_name, field));
    return fmt::format("{}", fmt::join(rendered, ", "));
}

} // namespace tarn_orm::query
