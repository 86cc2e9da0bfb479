/*
 * Renders SVG text into the bytes of a PNG on a white ground. librsvg is reached through a table
 * of function pointers filled at run time, while cairo and GObject are called directly. A call
 * checks the scale, gets the table, parses the SVG, works out the pixel size, draws into a cairo
 * surface and gathers the encoded image in a vector. A step that fails returns an Error, and the
 * unique pointers release what was made up to then.
 */
#include "platform/typst/png.hpp"

#include <platform/base/loaded_library.hpp>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>
#include <string>

namespace platform::typst {

namespace {

    // The handle is a GObject, so its owner gives up a reference instead of freeing it.
    struct HandleRelease {
        void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
    };
    struct SurfaceRelease {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    struct ContextRelease {
        void operator()(cairo_t* context) const { cairo_destroy(context); }
    };

    // Takes over the error: the message is copied before the error is freed, and the caller must
    // not use the pointer afterwards. A null error gives the fallback.
    std::string take_message(GError* error, char const* fallback)
    {
        if (error == nullptr)
            return fallback;
        std::string message = error->message;
        g_error_free(error);
        return message;
    }

    // Cairo hands over the PNG in pieces, in order, so each is added at the end. The closure is
    // the vector passed to the write call.
    cairo_status_t append_to_vector(void* closure, unsigned char const* data, unsigned int length)
    {
        auto& bytes = *static_cast<std::vector<std::uint8_t>*>(closure);
        bytes.insert(bytes.end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    }

    // Cairo's image surfaces are limited to 32767 pixels a side.
    constexpr double max_side_pixels = 32767;

    // librsvg, loaded at the first render: most runs render no SVG, and linked it would be loaded and relocated at
    // every start and stay in memory. Never closed (its types stay registered with GObject).
    struct Rsvg {
        // decltype takes each pointer's type from librsvg's header without using the function, so
        // no link to the library is needed.
        decltype(&rsvg_handle_new_from_data) new_from_data = nullptr;
        decltype(&rsvg_handle_set_dpi) set_dpi = nullptr;
        decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsic_size_in_pixels = nullptr;
        decltype(&rsvg_handle_render_document) render_document = nullptr;
    };

    constexpr char const* rsvg_library = "librsvg-2.so.2";

    Result<Rsvg> load_rsvg()
    {
        auto library = base::load_library(rsvg_library);
        if (library.is_error())
            return Error { std::string("fail to load ") + rsvg_library + ": " + library.error().message };
        Rsvg rsvg;
        base::SymbolLoader symbols(library.value());
        symbols.load(rsvg.new_from_data, "rsvg_handle_new_from_data");
        symbols.load(rsvg.set_dpi, "rsvg_handle_set_dpi");
        symbols.load(rsvg.intrinsic_size_in_pixels, "rsvg_handle_get_intrinsic_size_in_pixels");
        symbols.load(rsvg.render_document, "rsvg_handle_render_document");
        // Checked once after the last load, so that a library lacking a function gives an error
        // and not a table with a hole in it.
        if (!symbols.missing().empty())
            return Error { std::string(rsvg_library) + " has no " + symbols.missing() };
        return rsvg;
    }

    // Loaded once for the process (the first caller loads it, the others wait); a failure stays.
    Result<Rsvg> const& rsvg()
    {
        static Result<Rsvg> const loaded = load_rsvg();
        return loaded;
    }

} // namespace

Result<std::vector<std::uint8_t>> svg_to_png(std::string_view svg, double pixels_per_point)
{
    // The negated comparison refuses NaN too, for which every comparison is false; isfinite
    // refuses infinity.
    if (!(pixels_per_point > 0) || !std::isfinite(pixels_per_point))
        return Error { "the PNG scale must be a positive number" };

    auto const& loaded = rsvg();
    if (loaded.is_error())
        return loaded.error();
    auto const& library = loaded.value();

    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, HandleRelease> handle(
        library.new_from_data(reinterpret_cast<guint8 const*>(svg.data()), svg.size(), &error));
    if (!handle)
        return Error { "fail to read the SVG: " + take_message(error, "unknown error") };

    // At 72 dots per inch one CSS pixel of the SVG is one point, so the scale is pixels per point.
    library.set_dpi(handle.get(), 72.0);
    double width_points = 0;
    double height_points = 0;
    if (!library.intrinsic_size_in_pixels(handle.get(), &width_points, &height_points))
        return Error { "the SVG has no width and height to render at" };

    // Sides are whole pixels and at least 1, so a tiny page still gives an image: 113.39 points at
    // scale 2 are 226.78, rounded to 227.
    double const width_pixels = std::max(1.0, std::round(width_points * pixels_per_point));
    double const height_pixels = std::max(1.0, std::round(height_points * pixels_per_point));
    // Compared as doubles, before the casts below, because casting a value outside the range of
    // int is undefined.
    if (width_pixels > max_side_pixels || height_pixels > max_side_pixels)
        return Error { "the PNG would be too large" };

    std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(width_pixels), static_cast<int>(height_pixels)));
    // Cairo reports a failed creation through the surface's status, not through a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Error { std::string("fail to create the image: ")
            + cairo_status_to_string(cairo_surface_status(surface.get())) };
    std::unique_ptr<cairo_t, ContextRelease> context(cairo_create(surface.get()));
    // A new surface of this format is transparent, and would stay so wherever the SVG draws
    // nothing.
    cairo_set_source_rgb(context.get(), 1, 1, 1);
    cairo_paint(context.get());

    // librsvg fits the document into this rectangle, which already includes the scale, so the
    // context gets no scale of its own.
    RsvgRectangle const viewport { 0, 0, width_pixels, height_pixels };
    if (!library.render_document(handle.get(), context.get(), &viewport, &error))
        return Error { "fail to render the SVG: " + take_message(error, "unknown error") };
    cairo_surface_flush(surface.get());

    std::vector<std::uint8_t> png;
    auto const status = cairo_surface_write_to_png_stream(surface.get(), append_to_vector, &png);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error { std::string("fail to write the PNG: ") + cairo_status_to_string(status) };
    return png;
}

} // namespace platform::typst
