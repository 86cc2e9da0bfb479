/*
 * Splits class text at white space into a list of names and writes them back joined by single
 * blanks, each with the namespace prefix if one is set. The names are views, so the text behind
 * them must outlive the object: from_static leaves that to the caller, while from_owned and
 * with_namespace keep shared strings that copies hold too.
 */
#include "tarn_ui/class_list/class.hpp"

#include <tarn_core/text/white_space.hpp>

#include <bit>

namespace tarn_ui::class_list {

Class Class::from_static(std::string_view text)
{
    Class result;
    result.split(text);
    return result;
}

Class Class::from_owned(std::string text)
{
    Class result;
    auto owned = std::make_shared<std::string const>(std::move(text));
    // The views point into the shared string, whose address stays the same when the pointer is
    // moved into the result. Without names nothing refers to it, and it is dropped.
    result.split(*owned);
    if (!result.empty())
        result.m_names_text = std::move(owned);
    return result;
}

Class Class::with_namespace(std::string_view name_space) const
{
    Class result = *this;
    auto owned = std::make_shared<std::string const>(name_space);
    result.m_namespace = std::string_view(*owned);
    result.m_namespace_text = std::move(owned);
    return result;
}

void Class::split(std::string_view text)
{
    std::size_t position = 0;
    std::size_t name_start = 0;
    bool in_name = false;
    while (position < text.size()) {
        auto const space = tarn_core::text::white_space_length_at(text, position);
        if (space == 0) {
            if (!in_name) {
                name_start = position;
                in_name = true;
            }
            ++position;
            continue;
        }
        if (in_name) {
            // A name is pushed at the white space that ends it, and the last one after the loop: "
            // a  bc" gives "a" from offset 1 and "bc" from offset 4.
            push_name(text.substr(name_start, position - name_start));
            in_name = false;
        }
        position += space;
    }
    if (in_name)
        push_name(text.substr(name_start));
}

void Class::push_name(std::string_view name)
{
    if (m_size < inline_capacity) {
        m_inline[m_size++] = name;
        return;
    }
    // The first name beyond the inline array moves all earlier ones to the heap, so from then on
    // m_heap holds the complete list, not just the overflow.
    if (m_size == inline_capacity) {
        m_heap.reserve(inline_capacity * 2);
        m_heap.assign(m_inline.begin(), m_inline.end());
    } else if (m_heap.size() == m_heap.capacity()) {
        m_heap.reserve(std::bit_ceil(m_heap.size() + 1));
    }
    m_heap.push_back(name);
    ++m_size;
}

void Class::append_to(std::string& out) const
{
    bool const prefixed = m_namespace && !m_namespace->empty();
    bool first = true;
    for (std::size_t index = 0; index < m_size; ++index) {
        auto const name = this->name(index);
        // Skipping before the separator is written keeps stray blanks out. With namespace "x", the
        // names "a" and "b" give "x-a x-b".
        if (prefixed && name.empty() && m_size > 1)
            continue;
        if (!first)
            out.push_back(' ');
        first = false;
        if (prefixed) {
            out.append(*m_namespace);
            out.push_back('-');
        }
        out.append(name);
    }
}

std::string Class::to_text() const
{
    if (m_size == 1 && !(m_namespace && !m_namespace->empty()))
        return std::string(name(0));
    std::string text;
    append_to(text);
    return text;
}

bool Class::equals(Class const& other) const
{
    // Order counts: "a b" and "b a" are not equal.
    if (m_namespace != other.m_namespace || m_size != other.m_size)
        return false;
    for (std::size_t index = 0; index < m_size; ++index) {
        if (name(index) != other.name(index))
            return false;
    }
    return true;
}

} // namespace tarn_ui::class_list
