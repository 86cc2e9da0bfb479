#pragma once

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
    bool standalone { false };
    bool dark_mode { false };

    friend bool operator==(Metadata const&, Metadata const&) = default;
};

} // namespace vela_notebook::notebook
