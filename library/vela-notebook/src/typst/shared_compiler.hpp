#pragma once

#include <memory>
#include <platform/typst/compiler.hpp>

namespace vela_notebook::typst {

/// The process-wide compiler of the current settings, made on first use; a caller keeps it alive for its compile
/// even when the settings change meanwhile.
std::shared_ptr<platform::typst::Compiler> shared_compiler();

} // namespace vela_notebook::typst
