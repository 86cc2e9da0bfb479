#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <filesystem>

namespace vela_engine::view::explorer::local {

/// The props of `TextProcessing`: the text file the entries act on.
struct TextProcessingProps {
    std::filesystem::path path;

    bool operator==(TextProcessingProps const& other) const;
    /// Keeps the stored props for an equal fresh set (the component then does not render again).
    static bool memoize(TextProcessingProps& stored, TextProcessingProps const& fresh)
    {
        if (stored == fresh)
            return true;
        stored = fresh;
        return false;
    }
};

/// The text entries of a file menu: translate the text and generate slides (each opens a new notebook with the
/// file cell and the chat cell of the action and runs them) and, for a Typst source ("typ" exactly), export it as
/// PDF, PNG or SVG beside it; then a divider.
platform::reactive::Node TextProcessing(platform::reactive::Scope& scope, TextProcessingProps const& props);

} // namespace vela_engine::view::explorer::local
