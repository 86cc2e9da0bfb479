#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::notebook {

/// The page settings of a Typst export. A default-built value is the default: width "595.28pt", no paths, both
/// switches off.
struct Metadata {
    std::string page_width { "595.28pt" };
    std::optional<std::filesystem::path> project_dir;
    std::optional<std::filesystem::path> main_path;
    bool standalone { false };
    bool dark_mode { false };

    friend bool operator==(Metadata const&, Metadata const&) = default;
};

/// The settings a Typst cell's context holds under "page_width", "project_dir", "main_path" (texts), "standalone" and
/// "dark_mode" (booleans); a key that is missing or of another kind keeps its default. Never fails.
[[nodiscard]] Metadata metadata_defaults(value::Dict const& context);

} // namespace vela_notebook::notebook
