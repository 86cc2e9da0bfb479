#pragma once

#include <vela_notebook/media/media_type.hpp>

#include <tarn_core/uuid.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <string>

namespace vela_engine::view::notebook::label {

/// The markup of the icon of an output's media type, 14 pixels wide, with no element around it.
std::string output_label_icon_markup(vela_notebook::media::MediaType media_type);

struct OutputLabelProps {
    tarn_core::uuid::Uuid cell_id;

    bool operator==(OutputLabelProps const&) const = default;
};

/// The label beside a cell's output: its media type's icon on a button coloured by the run state (info while
/// running, success, danger for an error); a click copies the output. Nothing while the cell has no output. Reads the
/// workspace, so it follows every run. The icon is the button's markup: a label coming with a run costs the page its
/// two elements, and a run that ends changes the button's class alone.
platform::reactive::Node OutputLabel(platform::reactive::Scope& scope, OutputLabelProps const& props);

} // namespace vela_engine::view::notebook::label
