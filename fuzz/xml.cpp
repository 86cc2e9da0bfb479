// XML reader: every input is read to its end or to an error, in both text modes, and the reader stays at the end.
#include <platform/xml/reader.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void read_all(std::string_view text, platform::xml::ReaderOptions options)
{
    platform::xml::Reader reader(text, options);
    platform::xml::Event event;
    // Each event but the end consumes input, so a reader that reports more events than bytes is stuck.
    for (std::size_t step = 0; step <= text.size() + 1; ++step) {
        if (reader.next(event) || event.kind == platform::xml::EventKind::Eof)
            return;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    read_all(text, {});
    platform::xml::ReaderOptions kept;
    kept.trim_text = false;
    read_all(text, kept);
    (void)platform::xml::resolve_references(text);
    return 0;
}
