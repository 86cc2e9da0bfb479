#pragma once

#include <vela_notebook/value/value.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vela_notebook::notebook {

/// The page settings of a Typst export. A default-built value is the default: width "595.28pt", no paths, both
/// switches off.
struct Metadata {
    std::string page_width { "595.28pt" };
    std::optional<std::filesystem::path> project_dir;
    std::optional<std::filesystem::path> main_path;
    /// The file on disk the cell's source was read from, when it came from one (an absolute path).
    std::optional<std::filesystem::path> origin;
    bool standalone { false };
    bool dark_mode { false };

    friend bool operator==(Metadata const&, Metadata const&) = default;
};

/// The settings a Typst cell's context holds under "page_width", "project_dir", "main_path" (texts), "origin" (a text
/// taken only when it is an absolute path, not an address), "standalone" and "dark_mode" (booleans); a key that is
/// missing or of another kind keeps its default. Never fails.
[[nodiscard]] Metadata metadata_defaults(value::Dict const& context);

} // namespace vela_notebook::notebook
