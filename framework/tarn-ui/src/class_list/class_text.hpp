#pragma once

#include "tarn_ui/class_list/class.hpp"

#include <string>
#include <string_view>

namespace tarn_ui::class_list {

/// Composes a class attribute: a base class followed by modifier slots, each after one blank that stands also when
/// the slot is empty, so the number of blanks never changes.
class ClassText {
public:
    explicit ClassText(Class const& base) { base.append_to(m_text); }

    /// "is-" and the text, or nothing when the text is empty; used unchanged, without checks.
    ClassText& modifier(std::string_view text)
    {
        m_text.push_back(' ');
        if (!text.empty()) {
            m_text.append("is-");
            m_text.append(text);
        }
        return *this;
    }
    /// `name` when `on`, else nothing.
    ClassText& flag(bool on, std::string_view name)
    {
        m_text.push_back(' ');
        if (on)
            m_text.append(name);
        return *this;
    }
    /// The text of `value` when `on`, else nothing.
    ClassText& part(bool on, Class const& value)
    {
        m_text.push_back(' ');
        if (on)
            value.append_to(m_text);
        return *this;
    }

    std::string release() { return std::move(m_text); }

private:
    std::string m_text;
};

} // namespace tarn_ui::class_list
