// Notebook files: the TOML reader beside toml++ (both read a document or both refuse it) and the notebook decoder over
// it; a document read is also written and read again.
#include <vela_notebook/notebook/file_format.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/toml/value.hpp>

#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Whether the reference reader reads the document; none when it refuses it for a limit of its own that the format
// does not set (a float of more than 128 digits), which ours does not share.
std::optional<bool> reference_reads(std::string_view text)
{
    try {
        (void)::toml::parse(text);
        return true;
    } catch (::toml::parse_error const& failure) {
        if (failure.description().find("exceeds length limit") != std::string_view::npos)
            return std::nullopt;
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    auto document = vela_notebook::toml::parse(text);
    // The reference reader recurses without a bound; documents nested deeper than ours refuses are not given to it.
    bool const too_deep = document.is_error() && document.error().message().find("levels deep") != std::string::npos;
    if (!too_deep) {
        auto const reads = reference_reads(text);
        if (reads && *reads == document.is_error())
            std::abort();
    }
    if (!document.is_error()) {
        // Not-a-number never equals itself, so documents holding one are only written, not compared.
        auto const written = vela_notebook::toml::write(document.value());
        auto again = vela_notebook::toml::parse(written);
        if (again.is_error())
            std::abort();
        if (text.find("nan") == std::string::npos && !(again.value() == document.value()))
            std::abort();
    }
    vela_notebook::notebook::Notebook notebook;
    (void)vela_notebook::notebook::parse_notebook_toml(notebook, text, vela_notebook::notebook::FileServices {});
    return 0;
}
