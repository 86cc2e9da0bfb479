// Writes the hostile fragments of the sanitiser's test and their sanitised form as a JSON array of
// {"payload": ..., "clean": ...} objects to the standard output, for the browser test of the sanitiser.
// Usage: sanitize_sample

#include "hostile_payloads.hpp"

#include <cstdio>
#include <platform/html/sanitize.hpp>
#include <string>
#include <string_view>

namespace {

void append_json_string(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out.append(escaped);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

} // namespace

int main()
{
    std::string out("[");
    for (auto const payload : platform::html::testing::hostile_payloads) {
        if (out.size() > 1)
            out.append(",\n");
        out.append("{\"payload\":");
        append_json_string(out, payload);
        out.append(",\"clean\":");
        append_json_string(out, platform::html::sanitize(payload));
        out.push_back('}');
    }
    out.append("]\n");
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
