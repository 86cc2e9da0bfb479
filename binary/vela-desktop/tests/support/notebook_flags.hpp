#pragma once

// Test support for seeding a notebook's flag byte as a whole, one `NotebookFlag` bit at a time.

#include <vela_notebook/notebook/notebook.hpp>

#include <cstdint>

namespace vela_engine::testing {

inline void set_notebook_flags(vela_notebook::notebook::Notebook& notebook, std::uint8_t flags)
{
    using vela_notebook::notebook::NotebookFlag;
    for (auto const flag : { NotebookFlag::Modified, NotebookFlag::Evaluating, NotebookFlag::ReadOnly,
             NotebookFlag::Task, NotebookFlag::MultiColumn }) {
        if ((flags & static_cast<std::uint8_t>(flag)) != 0)
            notebook.set(flag);
        else
            notebook.clear(flag);
    }
}

} // namespace vela_engine::testing
