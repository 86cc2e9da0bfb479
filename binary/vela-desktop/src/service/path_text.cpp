#include <cstdint>
#include <string_view>
#include <vector>
#include <vela_engine/service/path_text.hpp>

namespace vela_engine::service {

namespace {

    constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

    // The length of the valid UTF-8 sequence at the start of `text`, or 0 when it does not start with one.
    std::size_t valid_sequence_length(std::string_view text)
    {
        auto const byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
        auto const lead = byte(0);
        if (lead < 0x80)
            return 1;
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong forms
            if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            return 0;
        }
        if (text.size() < length)
            return 0;
        if (byte(1) < low || byte(1) > high)
            return 0;
        for (std::size_t index = 2; index < length; ++index) {
            if (byte(index) < 0x80 || byte(index) > 0xBF)
                return 0;
        }
        return length;
    }

    std::string lossy_utf8(std::string_view text)
    {
        std::string result;
        result.reserve(text.size());
        while (!text.empty()) {
            auto const length = valid_sequence_length(text);
            if (length == 0) {
                result.append(replacement_character);
                text.remove_prefix(1);
                continue;
            }
            result.append(text.substr(0, length));
            text.remove_prefix(length);
        }
        return result;
    }

    std::vector<std::filesystem::path> components_of(std::filesystem::path const& path)
    {
        std::vector<std::filesystem::path> components;
        for (auto const& component : path) {
            // A trailing separator yields one empty last component.
            if (!component.empty())
                components.push_back(component);
        }
        return components;
    }

} // namespace

std::string path_text(std::filesystem::path const& path)
{
    return lossy_utf8(path.native());
}

bool same_path(std::filesystem::path const& left, std::filesystem::path const& right)
{
    return components_of(left) == components_of(right);
}

} // namespace vela_engine::service
