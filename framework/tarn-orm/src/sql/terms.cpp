/*
 * Produces SQL terms and literals for filters on list columns and text fields. Text input is cut
 * at commas and array input is taken item by item, giving one entry per piece or item in input
 * order. The entries come back unjoined, so the caller chooses how to combine them.
 */
#include <tarn_orm/sql/terms.hpp>

#include <tarn_orm/sql/quote.hpp>

#include <charconv>
#include <cstdint>

namespace tarn_orm::sql {

namespace {

    // Matches the exact spelling of the type name; other element types are handled as text.
    bool is_integer_list(schema::Column const& column)
    {
        auto const& type = column.type_name;
        return type == "List<u64>" || type == "List<i64>" || type == "List<u32>" || type == "List<i32>";
    }

    // A decimal integer with an optional "-", nothing else; its canonical digits.
    std::string integer_or_null(std::string_view text)
    {
        auto const* end = text.data() + text.size();
        // The empty check matters: parsing nothing leaves the pointer at the start, which is also
        // the end.
        if (std::int64_t value = 0; !text.empty() && std::from_chars(text.data(), end, value).ptr == end)
            return std::to_string(value);
        if (std::uint64_t value = 0; !text.empty() && std::from_chars(text.data(), end, value).ptr == end)
            return std::to_string(value);
        // Text like 12x ends here. In SQL, = NULL is never true, so its term matches no row.
        return "NULL";
    }

    // SQLite does not equate the number 7 in a JSON list with '7', so integer lists need bare
    // digits.
    std::string element_literal(schema::Column const& column, std::string_view text)
    {
        return is_integer_list(column) ? integer_or_null(text) : quote_string(text);
    }

    // Visits at least one piece, even for empty text, and trims nothing: "a,,b" gives a, an empty
    // piece and b.
    template<typename Visit> void for_each_piece(std::string_view text, Visit visit)
    {
        while (true) {
            auto const comma = text.find(',');
            visit(text.substr(0, comma));
            if (comma == std::string_view::npos)
                return;
            text.remove_prefix(comma + 1);
        }
    }

} // namespace

std::vector<std::string> text_equality_terms(schema::Column const& column, std::string_view text)
{
    std::vector<std::string> terms;
    for_each_piece(
        text, [&](std::string_view piece) { terms.push_back("json_each.value = " + element_literal(column, piece)); });
    return terms;
}

// String items follow the same path as split text, so "7" on an integer list becomes 7.
std::vector<std::string> array_equality_terms(schema::Column const& column, tarn_core::json::Array const& items)
{
    std::vector<std::string> terms;
    terms.reserve(items.size());
    for (auto const& item : items) {
        auto literal
            = item.is_string() ? element_literal(column, item.as_string()) : schema::format_value(column, &item);
        terms.push_back("json_each.value = " + literal);
    }
    return terms;
}

// "a,b" on field f gives f LIKE '%a%' and f LIKE '%b%'.
std::vector<std::string> text_pattern_terms(std::string_view field, std::string_view text)
{
    std::vector<std::string> terms;
    for_each_piece(text, [&](std::string_view piece) {
        std::string pattern = "%";
        pattern.append(piece).push_back('%');
        terms.push_back(std::string(field) + " LIKE " + quote_string(pattern));
    });
    return terms;
}

// Unlike the equality terms, strings are quoted here even for integer lists.
std::vector<std::string> array_literal_items(schema::Column const& column, tarn_core::json::Array const& items)
{
    std::vector<std::string> literals;
    literals.reserve(items.size());
    for (auto const& item : items)
        literals.push_back(item.is_string() ? quote_string(item.as_string()) : schema::format_value(column, &item));
    return literals;
}

} // namespace tarn_orm::sql
