#pragma once

#include <span>

namespace platform::highlight::detail {

/// A syntax of the built-in set: its name, the grammar file (stem, below the grammar folder; empty for plain text),
/// its scope name and its file extensions, blank-separated.
struct CatalogueEntry {
    char const* name;
    char const* grammar_file;
    char const* scope_name;
    char const* extensions;
};

/// A grammar that is no syntax of its own and is only included by others through its scope name.
struct EmbeddedGrammar {
    char const* grammar_file;
    char const* scope_name;
};

std::span<CatalogueEntry const> syntax_catalogue();
std::span<EmbeddedGrammar const> embedded_grammars();

} // namespace platform::highlight::detail
