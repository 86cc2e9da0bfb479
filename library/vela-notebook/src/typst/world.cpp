/*
 * Compiles a `TypstWorld` to SVG, PDF or PNG and maps virtual resource paths to real ones. Each
 * export turns the world into a `CompileRequest` and a deadline, hands both to the shared compiler
 * and converts a failure into a `Diagnostic` worded for the user's own text. PNG is made from the
 * SVG result, so it shares that path and its errors. The "vela:" folder is looked up in one place
 * for both the compile mounts and `typst_resource_path`.
 */
#include "vela_notebook/typst/world.hpp"

#include "typst/shared_compiler.hpp"

#include <vela_notebook/cell/run_limits.hpp>
#include <vela_notebook/cell/run_settings.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/typst/png.hpp>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace vela_notebook::typst {

namespace {

    // The scale handed to `svg_to_png`: a page 100 points wide becomes 200 pixels wide.
    constexpr double pixels_per_point = 2.0;

    // The folder "vela:" paths read from: the configured one, else the current folder.
    Result<std::filesystem::path> resource_folder()
    {
        if (auto configured = cell::run_setting("VELA_TYPST_RESOURCE_DIR"))
            return std::filesystem::path(std::move(*configured));
        // This overload reports a failure through `error` instead of throwing, so it can be
        // returned as a `Result`.
        std::error_code error;
        auto current = std::filesystem::current_path(error);
        if (error)
            return error::notebook_error(error.message());
        return current;
    }

    std::optional<std::filesystem::path> home_folder()
    {
        char const* home = std::getenv("HOME");
        // An empty HOME counts as unset; otherwise "~" would be mounted on an empty path.
        if (home == nullptr || *home == '\0')
            return std::nullopt;
        return std::filesystem::path(home);
    }

    // Fills the request from the world and from this process's surroundings. A folder lookup that
    // fails is not an error here: the matching root or mount is just not set, and the compile goes
    // ahead.
    platform::typst::CompileRequest compile_request(TypstWorld const& world)
    {
        platform::typst::CompileRequest request;
        request.main_source = world.main_source;
        request.main_path = world.main_path;
        // Without a root, relative paths resolve against this process's current folder (the helper's may differ).
        if (world.root && !world.root->empty()) {
            request.root = world.root;
        } else {
            std::error_code error;
            auto current = std::filesystem::current_path(error);
            if (!error)
                request.root = std::move(current);
        }
        // A folder that cannot be determined leaves its paths to the root.
        if (auto resources = resource_folder(); !resources.is_error())
            request.mounts.emplace("vela:", resources.release_value());
        if (auto home = home_folder())
            request.mounts.emplace("~", std::move(*home));
        return request;
    }

    // The engine's message with its place and hints: "unclosed delimiter at line 2, column 7", " of style.typ" when
    // the place is in another file than the main one. Lines of the main file count from the user's first line.
    std::string placed_message(platform::typst::Error const& error, TypstWorld const& world)
    {
        auto text = error.message;
        // A place in the lines put before the user's text (the page set-up) would point at nothing the user wrote.
        auto const& location = error.location;
        if (location && (!location->main || location->line > world.line_offset)) {
            auto const line = location->main ? location->line - world.line_offset : location->line;
            text += " at line " + std::to_string(line) + ", column " + std::to_string(location->column);
            if (!location->main)
                text += " of " + location->path;
        }
        for (auto const& hint : error.hints)
            text += "\nhint: " + hint;
        return text;
    }

    // Maps the engine's failure kinds to what the notebook shows. Only a failed compile has its
    // place and hints added; a time-out gets a text of its own that names the limit, and a stopped
    // helper is marked as a panic instead of an ordinary error.
    Diagnostic diagnostic_of(platform::typst::Error const& error, TypstWorld const& world)
    {
        switch (error.kind) {
        case platform::typst::ErrorKind::Failed:
            return Diagnostic { placed_message(error, world), DiagnosticKind::Error };
        case platform::typst::ErrorKind::Cancelled:
        case platform::typst::ErrorKind::OutOfMemory:
            return Diagnostic { error.message, DiagnosticKind::Error };
        case platform::typst::ErrorKind::TimedOut:
            return Diagnostic { "the compile ran longer than " + cell::time_limit_text(world.time_limit)
                    + " and was stopped",
                DiagnosticKind::Error };
        case platform::typst::ErrorKind::HelperStopped:
            return Diagnostic { error.message, DiagnosticKind::Panic };
        }
        tarn_core::unreachable();
    }

    platform::typst::RequestLimits request_limits(TypstWorld const& world)
    {
        // The limit becomes a fixed point in time, counted from this call. The steady clock keeps
        // changes of the system time from moving it.
        return { std::chrono::steady_clock::now() + world.time_limit, world.stop };
    }

} // namespace

Result<std::filesystem::path> typst_resource_path(std::string_view virtual_path)
{
    // Split into components, "/vela:/fonts/a.ttf" is "/", "vela:", "fonts", "a.ttf". The leading
    // slash is optional, and the result is "fonts/a.ttf" below the resource folder.
    std::filesystem::path const path(virtual_path);
    auto component = path.begin();
    if (component != path.end() && *component == "/")
        ++component;
    // The prefix has to be a whole component: "vela:fonts" does not match. The error's message is
    // the path itself.
    if (component == path.end() || *component != "vela:")
        return error::notebook_error(std::string(virtual_path));
    auto folder = resource_folder();
    if (folder.is_error())
        return folder.release_error();
    auto result = folder.release_value();
    // Starts behind the prefix, so "vela:" alone gives the folder itself.
    for (++component; component != path.end(); ++component)
        result /= *component;
    return result;
}

TypstResult<std::string> typst_export_svg(TypstWorld const& world)
{
    // The returned shared pointer lives until the end of this statement, which keeps the compiler
    // alive for the whole compile.
    auto svg = shared_compiler()->compile_svg(compile_request(world), request_limits(world));
    if (svg.is_error())
        return diagnostic_of(svg.error(), world);
    return svg.release_value();
}

TypstResult<std::vector<std::uint8_t>> typst_export_pdf(TypstWorld const& world)
{
    auto pdf = shared_compiler()->compile_pdf(compile_request(world), request_limits(world));
    if (pdf.is_error())
        return diagnostic_of(pdf.error(), world);
    // An empty result counts as a failure even though the compiler reported none, so a caller does
    // not end up writing an empty file.
    if (pdf.value().empty())
        return Diagnostic { "fail to export a PDF file" };
    return pdf.release_value();
}

TypstResult<std::vector<std::uint8_t>> typst_export_png(TypstWorld const& world)
{
    // Compile errors arrive here already as diagnostics and are passed on unchanged; an error from
    // the conversion below has just its message.
    auto svg = typst_export_svg(world);
    if (svg.is_error())
        return svg.release_error();
    auto png = platform::typst::svg_to_png(svg.value(), pixels_per_point);
    if (png.is_error())
        return Diagnostic { png.error().message };
    return png.release_value();
}

} // namespace vela_notebook::typst
