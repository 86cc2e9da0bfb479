#include <vela_notebook/value/value.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/base64.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace vela_notebook::value {

namespace {

    std::shared_ptr<std::vector<std::uint8_t> const> share(std::vector<std::uint8_t> bytes)
    {
        if (bytes.empty())
            return nullptr;
        return std::make_shared<std::vector<std::uint8_t> const>(std::move(bytes));
    }

    void fmt_float(std::string& output, double value)
    {
        if (std::isnan(value)) {
            output.append("NaN");
            return;
        }
        if (std::isinf(value)) {
            output.append(value < 0 ? "-inf" : "inf");
            return;
        }
        // The shortest digits that read back as the same double, from the scientific form ("1.25e+02"). The fixed
        // form would print every digit of a large value's binary expansion (1e301 as 302 digits of which 286 are
        // noise), so the digits are laid out here.
        char buffer[32];
        auto const end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
        std::string_view const scientific(buffer, static_cast<std::size_t>(end - buffer));
        auto const mark = scientific.find('e');
        std::string_view mantissa = scientific.substr(0, mark);
        int exponent = 0;
        std::from_chars(scientific.data() + mark + 1 + (scientific[mark + 1] == '+' ? 1 : 0), end, exponent);
        if (mantissa.front() == '-') {
            output.push_back('-');
            mantissa.remove_prefix(1);
        }
        std::string digits;
        for (char const character : mantissa) {
            if (character != '.')
                digits.push_back(character);
        }
        // Plain positional notation from 1e-7 up to 21 integral digits; beyond, where the zeros would only pad the
        // digits, the exponent form.
        if (value != 0.0 && (exponent < -7 || exponent >= 21)) {
            output.append(mantissa);
            output.append(exponent < 0 ? "e-" : "e+");
            output.append(std::to_string(exponent < 0 ? -exponent : exponent));
            return;
        }
        auto const integral = exponent + 1;
        if (integral <= 0) {
            output.append("0.");
            output.append(static_cast<std::size_t>(-integral), '0');
            output.append(digits);
            return;
        }
        auto const count = static_cast<std::size_t>(integral);
        if (digits.size() <= count) {
            output.append(digits);
            output.append(count - digits.size(), '0');
            return;
        }
        output.append(digits, 0, count);
        output.push_back('.');
        output.append(digits, count);
    }

} // namespace

Bytes::Bytes(std::vector<std::uint8_t> bytes)
    : m_buffer(share(std::move(bytes)))
{
}

Bytes::Bytes(std::string_view bytes)
    : m_buffer(share(std::vector<std::uint8_t>(bytes.begin(), bytes.end())))
{
}

std::span<std::uint8_t const> Bytes::span() const
{
    if (!m_buffer)
        return {};
    return std::span<std::uint8_t const>(m_buffer->data(), m_buffer->size());
}

std::string_view Bytes::view() const
{
    if (!m_buffer)
        return {};
    return std::string_view(reinterpret_cast<char const*>(m_buffer->data()), m_buffer->size());
}

bool operator==(Bytes const& left, Bytes const& right)
{
    return left.view() == right.view();
}

Dict::Dict(Entries entries)
    : m_entries(std::move(entries))
{
}

Value const* Dict::find(std::string_view key) const
{
    return m_entries.find(key);
}

Value* Dict::find(std::string_view key)
{
    return m_entries.find(key);
}

bool Dict::contains(std::string_view key) const
{
    return find(key) != nullptr;
}

std::optional<Value> Dict::insert(std::string_view key, Value value)
{
    return m_entries.insert(key, std::move(value));
}

std::optional<Value> Dict::take(std::string_view key)
{
    return m_entries.take(key);
}

bool operator==(Dict const& left, Dict const& right)
{
    return left.m_entries == right.m_entries;
}

void Value::fmt(std::string& output) const
{
    switch (kind()) {
    case Kind::Null:
        output.append("null");
        return;
    case Kind::Bool:
        output.append(as_bool() ? "true" : "false");
        return;
    case Kind::Integer: {
        char buffer[24];
        auto const end = std::to_chars(buffer, buffer + sizeof buffer, as_integer()).ptr;
        output.append(buffer, end);
        return;
    }
    case Kind::Float:
        fmt_float(output, as_float());
        return;
    case Kind::String:
        output.push_back('"');
        output.append(as_string());
        output.push_back('"');
        return;
    case Kind::Bytes:
        output.push_back('"');
        output.append(platform::base::text::base64_encode(as_bytes().span()));
        output.push_back('"');
        return;
    case Kind::List: {
        output.push_back('[');
        bool first = true;
        for (auto const& item : as_list()) {
            if (!first)
                output.append(", ");
            first = false;
            item.fmt(output);
        }
        output.push_back(']');
        return;
    }
    case Kind::Dict: {
        output.push_back('{');
        bool first = true;
        for (auto const& entry : as_dict()) {
            if (!first)
                output.append(", ");
            first = false;
            output.push_back('"');
            output.append(entry.key);
            output.append("\": ");
            entry.value.fmt(output);
        }
        output.push_back('}');
        return;
    }
    }
    tarn_core::unreachable();
}

std::string Value::to_string() const
{
    std::string text;
    fmt(text);
    return text;
}

} // namespace vela_notebook::value
