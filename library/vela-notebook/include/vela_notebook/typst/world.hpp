#pragma once

#include <vela_notebook/cell/run_limits.hpp>
#include <vela_notebook/error.hpp>

#include <tarn_core/result.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::typst {

/// What a failed compile or export reports.
enum class DiagnosticKind : std::uint8_t {
    /// The engine's own message (the first error of the compile, with its place and hints) or a failure around it.
    Error,
    /// The engine stopped while it worked on the document.
    Panic,
};

/// One message of a failed compile or export.
struct Diagnostic {
    std::string message;
    DiagnosticKind kind { DiagnosticKind::Error };

    friend bool operator==(Diagnostic const&, Diagnostic const&) = default;
};

/// A value or the diagnostic of a failed compile.
template<typename T> using TypstResult = tarn_core::Result<T, Diagnostic>;

/// One compilation's document: the main source and the folder relative paths resolve against. Paths the document
/// reads are resolved at compile time: in a package, the package's folder of the package cache (downloaded on first
/// use); "vela:/<rest>" in the resource folder (`typst_resource_path`); "~/<rest>" in the user's home folder (`HOME`);
/// any other below the root, or the process's current folder when there is none. No path leaves the folder it
/// resolves in.
struct TypstWorld {
    std::string main_source;
    std::optional<std::filesystem::path> root;
    /// The main file below the root that the source is the text of ("/paper.typ"), for a document read from a file:
    /// its relative paths and the places of its errors are that file's. None for a text of no file.
    std::optional<std::string> main_path;
    /// The lines put before the user's text in `main_source` (a preamble); places in the main file count without
    /// them.
    std::size_t line_offset { 0 };
    /// A compile still running after this long is stopped (the engine restarts for the next one): the cells' shared
    /// time limit.
    std::chrono::milliseconds time_limit { cell::RunLimits {}.time_limit };
    /// Asked to stop when the compile is no longer wanted; the engine then stops working on it.
    std::stop_token stop;

    /// A world of `source` with no root.
    [[nodiscard]] static TypstWorld from_string(std::string source)
    {
        TypstWorld world;
        world.main_source = std::move(source);
        return world;
    }
};

/// The resource folder's path for a virtual path whose first component is "vela:" (with or without a leading "/"):
/// the folder the setting `VELA_TYPST_RESOURCE_DIR` (`cell::run_setting`) names (read at every call), else the
/// current folder, joined with the rest. Fails with the path as the text when it has no such component, or with the
/// error's text when the current folder is needed and cannot be determined.
[[nodiscard]] Result<std::filesystem::path> typst_resource_path(std::string_view virtual_path);

/// Compiles the world with the process-wide engine into one SVG text of all pages, stacked without a gap; fails with
/// the engine's first error, followed by its place (" at line <l>, column <c>", and " of <file>" when it lies in
/// another file than the main one) and its hints (each on a line of its own after "hint: "), "the compile ran longer
/// than <limit> and was stopped" past the world's time limit, or "the compile was cancelled" once its stop is
/// requested.
[[nodiscard]] TypstResult<std::string> typst_export_svg(TypstWorld const& world);

/// Compiles the world into PDF bytes of all pages; fails with the engine's first error, as `typst_export_svg`.
[[nodiscard]] TypstResult<std::vector<std::uint8_t>> typst_export_pdf(TypstWorld const& world);

/// Compiles the world into one PNG image of all pages stacked without a gap, at 2 pixels per point on white; fails
/// with the engine's first error (as `typst_export_svg`) or the renderer's failure.
[[nodiscard]] TypstResult<std::vector<std::uint8_t>> typst_export_png(TypstWorld const& world);

} // namespace vela_notebook::typst
