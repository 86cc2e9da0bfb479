#pragma once

#include <filesystem>

namespace vela_notebook::sql {

/// The DuckDB library that SQL cells run on: the one set last by `set_engine_library_path`, else the library of the
/// pinned npm packages the program was built with.
[[nodiscard]] std::filesystem::path engine_library_path();

/// Makes SQL cells load DuckDB from `path` (read at the start of every run).
void set_engine_library_path(std::filesystem::path path);

} // namespace vela_notebook::sql
