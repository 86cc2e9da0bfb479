/*
 * Looks up the attributes of messages and terms by id through one shared linear search, and turns
 * a parse error into a one-line text.
 */
#include <algorithm>
#include <platform/fluent/resource.hpp>

namespace platform::fluent {

namespace {

    // Returns a pointer into the caller's vector, usable until that vector changes, or null when
    // no id matches; the first match wins.
    Pattern const* find_attribute(std::vector<Attribute> const& attributes, std::string_view attribute_id)
    {
        auto const found = std::find_if(attributes.begin(), attributes.end(),
            [&](Attribute const& attribute) { return attribute.id == attribute_id; });
        return found == attributes.end() ? nullptr : &found->value;
    }

} // namespace

Pattern const* Message::attribute(std::string_view attribute_id) const
{
    return find_attribute(attributes, attribute_id);
}

Pattern const* Term::attribute(std::string_view attribute_id) const
{
    return find_attribute(attributes, attribute_id);
}

std::string ParseError::to_string() const
{
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

} // namespace platform::fluent
