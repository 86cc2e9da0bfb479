#pragma once

#include <cstdint>
#include <string_view>
#include <vela_notebook/error.hpp>

namespace vela_notebook::cell {

/// The kind of a cell as the user picks it, a notebook file names it or detection guesses it: a one-byte code. Codes
/// outside the named kinds can be held; they build chat cells.
class CellType {
public:
    enum Kind : std::uint8_t {
        Auto,
        Raw,
        Markdown,
        Typst,
        Command,
        File,
        Web,
        Chat,
        Sql,
        Python,
        JavaScript,
        Vela,
        Schema,
        Value,
    };

    static constexpr std::uint8_t count = 14;

    constexpr CellType(Kind kind) // NOLINT(google-explicit-constructor): a kind is a cell type.
        : m_code(kind)
    {
    }

    /// The cell type of any code byte, named or not.
    static constexpr CellType from_code(std::uint8_t code) { return CellType(code); }

    /// The type whose lower-case name is exactly `name` ("auto", "raw", ..., "value"); fails with
    /// "invalid cell type `<name>`".
    static Result<CellType> from_name(std::string_view name);

    [[nodiscard]] constexpr std::uint8_t code() const { return m_code; }

    /// The named kind; asserts that the code is one of them.
    [[nodiscard]] Kind kind() const;

    /// The lower-case name of a named kind; the empty text for a code without a name.
    [[nodiscard]] std::string_view name() const;

    friend constexpr bool operator==(CellType, CellType) = default;

private:
    explicit constexpr CellType(std::uint8_t code)
        : m_code(code)
    {
    }

    std::uint8_t m_code;
};

} // namespace vela_notebook::cell
