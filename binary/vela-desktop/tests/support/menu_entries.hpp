#pragma once

// Test support: the entries of an open dropdown menu as a user reads them.

#include <platform/reactive/fake_page.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::testing {

namespace detail {
    inline bool has_class(platform::reactive::FakeNode const& node, std::string_view name)
    {
        auto const classes = node.attribute("class");
        if (!classes)
            return false;
        std::string_view rest = *classes;
        while (!rest.empty()) {
            auto const end = rest.find(' ');
            if (rest.substr(0, end) == name)
                return true;
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        return false;
    }

    inline void collect_entries(platform::reactive::FakeNode const& node, std::vector<std::string>& entries)
    {
        if (node.is_text)
            return;
        if (has_class(node, "dropdown-item")) {
            entries.push_back(node.text_content());
            return;
        }
        if (has_class(node, "dropdown-divider")) {
            entries.emplace_back("---");
            return;
        }
        for (auto const* child : node.children)
            collect_entries(*child, entries);
    }
} // namespace detail

/// The texts of the menu items under `root` in document order, each divider as "---".
inline std::vector<std::string> menu_entries(platform::reactive::FakeNode const& root)
{
    std::vector<std::string> entries;
    detail::collect_entries(root, entries);
    return entries;
}

} // namespace vela_engine::testing
