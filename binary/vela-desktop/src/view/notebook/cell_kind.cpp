/*
 * Translates a cell's input into the type and schema kind that the view works with, and a type
 * into the name shown to the user.
 */
#include <vela_engine/view/notebook/cell_kind.hpp>

#include <vela_notebook/schema/input.hpp>

#include <tarn_core/unreachable.hpp>

#include <array>

namespace vela_engine::view::notebook {

using vela_notebook::cell::CellInput;
using vela_notebook::cell::CellType;
using vela_notebook::cell::InputKind;

CellType cell_type_of(CellInput const& input)
{
    // There is no default case, so the compiler can warn when a new `InputKind` is not mapped
    // here.
    switch (input.kind()) {
    case InputKind::Raw:
        return CellType::Raw;
    case InputKind::Markdown:
        return CellType::Markdown;
    case InputKind::Typst:
        return CellType::Typst;
    case InputKind::File:
        return CellType::File;
    case InputKind::Web:
        return CellType::Web;
    case InputKind::Chat:
        return CellType::Chat;
    case InputKind::Command:
        return CellType::Command;
    case InputKind::Sql:
        return CellType::Sql;
    case InputKind::JavaScript:
        return CellType::JavaScript;
    case InputKind::Vela:
        return CellType::Vela;
    case InputKind::Schema:
        return CellType::Schema;
    case InputKind::Value:
        return CellType::Value;
    }
    tarn_core::unreachable();
}

std::uint8_t schema_kind_of(CellInput const& input)
{
    // An input that is not a schema gives 0, so callers need not check the type first.
    auto const* schema = input.get_if<vela_notebook::schema::SchemaInput>();
    return schema ? static_cast<std::uint8_t>(schema->kind) : 0;
}

std::string_view cell_type_display_name(CellType type)
{
    // Indexed by the type's code, so the order must follow the codes: code 2 gives "Markdown". A
    // missing name would leave an empty one at the end.
    static constexpr std::array<std::string_view, CellType::count> names { "Auto", "Raw", "Markdown", "Typst",
        "Command", "File", "Web", "Chat", "SQL", "Python", "JavaScript", "Vela", "Schema", "Value" };
    // A code beyond the table shows as "Chat" instead of reading out of bounds.
    return type.code() < names.size() ? names[type.code()] : std::string_view("Chat");
}

} // namespace vela_engine::view::notebook
