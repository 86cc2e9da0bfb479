/*
 * Maps cell type codes to their names and back, with the code itself serving as the index into one
 * table.
 */
#include "vela_notebook/cell/cell_type.hpp"

#include <array>
#include <cassert>
#include <string>

namespace vela_notebook::cell {

namespace {

    // The order is that of the codes: moving a name changes which code it stands for in both
    // directions.
    constexpr std::array<std::string_view, CellType::count> names = {
        "auto",
        "raw",
        "markdown",
        "typst",
        "command",
        "file",
        "web",
        "chat",
        "sql",
        "python",
        "javascript",
        "vela",
        "schema",
        "value",
    };

} // namespace

Result<CellType> CellType::from_name(std::string_view name)
{
    for (std::uint8_t code = 0; code < count; ++code) {
        if (names[code] == name)
            return CellType(code);
    }
    return error::notebook_error("invalid cell type `" + std::string(name) + "`");
}

CellType::Kind CellType::kind() const
{
    assert(m_code < count && "a cell type code without a named kind");
    return static_cast<Kind>(m_code);
}

std::string_view CellType::name() const
{
    // A code past the table gives an empty name instead of a read out of bounds.
    if (m_code >= count)
        return {};
    return names[m_code];
}

} // namespace vela_notebook::cell
