/*
 * Implements the shared byte buffer, the keyed dict and the text form of notebook values. Printing
 * pairs one recursive writer with a sink that either appends to a string up to a byte limit or,
 * given no string, only counts. Measuring and printing thus take the same walk and agree on the
 * size. A false from the sink means the text was cut, and it unwinds the whole walk at once.
 */
#include <vela_notebook/value/value.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/base/text/base64.hpp>
#include <platform/base/text/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace vela_notebook::value {

namespace {

    // Empty input becomes a null pointer and not an empty vector, which is why the accessors test
    // the buffer before they use it.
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
        // The longest such text, as in -1.7976931348623157e+308, has 24 characters, so the buffer
        // suffices and the error code is not looked at.
        auto const end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
        std::string_view const scientific(buffer, static_cast<std::size_t>(end - buffer));
        auto const mark = scientific.find('e');
        std::string_view mantissa = scientific.substr(0, mark);
        int exponent = 0;
        // from_chars takes a minus sign but no plus, so the plus of "e+02" is stepped over; left
        // in, it would stop the parse and exponent would stay 0.
        std::from_chars(scientific.data() + mark + 1 + (scientific[mark + 1] == '+' ? 1 : 0), end, exponent);
        // The sign is written first so that only digits are left to lay out. Negative zero comes
        // out as -0.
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
            // The exponent is printed from the int, which drops the padding: 1e-8 arrives as
            // "1e-08" and leaves as 1e-8.
            output.append(mantissa);
            output.append(exponent < 0 ? "e-" : "e+");
            output.append(std::to_string(exponent < 0 ? -exponent : exponent));
            return;
        }
        // The number of digits before the point. For 0.00125 the digits are 125 and the exponent
        // is -3, so integral is -2 and two zeros go between "0." and the digits.
        auto const integral = exponent + 1;
        if (integral <= 0) {
            output.append("0.");
            output.append(static_cast<std::size_t>(-integral), '0');
            output.append(digits);
            return;
        }
        auto const count = static_cast<std::size_t>(integral);
        // A whole number gets no point: 1200 has the digits 12 and a count of 4, so two zeros
        // follow. The float 3.0 therefore prints as 3, like an integer.
        if (digits.size() <= count) {
            output.append(digits);
            output.append(count - digits.size(), '0');
            return;
        }
        // 12.5 has the digits 125 and a count of 2, so the point goes after the second digit.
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

// The view points into the shared buffer and is valid only while some owner keeps that buffer
// alive.
std::string_view Bytes::view() const
{
    if (!m_buffer)
        return {};
    return std::string_view(reinterpret_cast<char const*>(m_buffer->data()), m_buffer->size());
}

bool operator==(Bytes const& left, Bytes const& right)
{
    // Contents are compared, not buffer addresses, so separately built copies are equal.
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

namespace {

    // Where the text form goes: a text that takes at most `limit` bytes more (cut at a character), or a count of the
    // bytes the whole form has.
    class TextSink {
    public:
        // A null output selects counting, where the limit plays no part. The string is borrowed
        // and must outlive the sink.
        TextSink(std::string* output, std::size_t limit)
            : m_output(output)
            , m_left(limit)
        {
        }

        // Appends `text`, or as much of it as fits; false once something did not fit.
        bool append(std::string_view text)
        {
            if (m_output == nullptr) {
                m_counted += text.size();
                return true;
            }
            if (text.size() <= m_left) {
                m_output->append(text);
                m_left -= text.size();
                return true;
            }
            // The prefix may be shorter than the room left, because no character is split. The
            // room is set to 0 all the same, so that a later, smaller text cannot land behind the
            // cut.
            m_output->append(platform::base::text::utf8_prefix(text, m_left));
            m_left = 0;
            return false;
        }

        bool append(char character) { return append(std::string_view(&character, 1)); }

        // Appends the base64 of `bytes`, encoding no more of them than shows.
        bool append_base64(std::span<std::uint8_t const> bytes)
        {
            // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 *
            // 4 = 8.
            auto const encoded_size = (bytes.size() + 2) / 3 * 4;
            if (m_output == nullptr) {
                m_counted += encoded_size;
                return true;
            }
            // With room for 10 characters and a longer encoding, at most (10 / 4 + 1) * 3 = 9
            // bytes are encoded, and append cuts their 12 characters to 10.
            if (encoded_size <= m_left)
                return append(platform::base::text::base64_encode(bytes));
            // Three bytes for each four characters that fit, and one group more for the cut.
            auto const shown = std::min(bytes.size(), (m_left / 4 + 1) * 3);
            (void)append(platform::base::text::base64_encode(bytes.first(shown)));
            return false;
        }

        [[nodiscard]] std::size_t counted() const { return m_counted; }

    private:
        std::string* m_output;
        std::size_t m_left;
        std::size_t m_counted { 0 };
    };

    // Returns false as soon as something did not fit, so a cut text can end inside a string or an
    // unclosed list. The form resembles JSON but is not JSON: strings and keys are quoted without
    // escaping, and a float can read NaN or inf.
    bool write_text_form(Value const& value, TextSink& sink)
    {
        switch (value.kind()) {
        case Kind::Null:
            return sink.append("null");
        case Kind::Bool:
            return sink.append(value.as_bool() ? "true" : "false");
        case Kind::Integer: {
            // The longest 64-bit integer text, -9223372036854775808, has 20 characters.
            char buffer[24];
            auto const end = std::to_chars(buffer, buffer + sizeof buffer, value.as_integer()).ptr;
            return sink.append(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        }
        case Kind::Float: {
            std::string digits;
            fmt_float(digits, value.as_float());
            return sink.append(digits);
        }
        case Kind::String:
            return sink.append('"') && sink.append(value.as_string()) && sink.append('"');
        case Kind::Bytes:
            return sink.append('"') && sink.append_base64(value.as_bytes().span()) && sink.append('"');
        case Kind::List: {
            if (!sink.append('['))
                return false;
            bool first = true;
            for (auto const& item : value.as_list()) {
                if (!first && !sink.append(", "))
                    return false;
                first = false;
                if (!write_text_form(item, sink))
                    return false;
            }
            return sink.append(']');
        }
        case Kind::Dict: {
            if (!sink.append('{'))
                return false;
            bool first = true;
            for (auto const& entry : value.as_dict()) {
                if (!first && !sink.append(", "))
                    return false;
                first = false;
                if (!sink.append('"') || !sink.append(entry.key) || !sink.append("\": ")
                    || !write_text_form(entry.value, sink))
                    return false;
            }
            return sink.append('}');
        }
        }
        tarn_core::unreachable();
    }

} // namespace

void Value::fmt(std::string& output) const
{
    (void)fmt(output, std::numeric_limits<std::size_t>::max());
}

bool Value::fmt(std::string& output, std::size_t limit) const
{
    // The limit covers only what this call adds; text already in output does not count towards it.
    TextSink sink(&output, limit);
    return write_text_form(*this, sink);
}

std::size_t Value::text_size() const
{
    // No output text is assembled here, and base64 is sized by formula, so measuring a large value
    // does not need memory for its printed form.
    TextSink sink(nullptr, 0);
    (void)write_text_form(*this, sink);
    return sink.counted();
}

std::string Value::to_string() const
{
    std::string text;
    fmt(text);
    return text;
}

} // namespace vela_notebook::value
