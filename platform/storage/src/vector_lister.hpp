#pragma once

#include <platform/storage/service.hpp>
#include <utility>
#include <vector>

namespace platform::storage {

// A listing collected up front, handed out in order.
class VectorLister final : public Lister {
public:
    explicit VectorLister(std::vector<Entry> entries)
        : m_entries(std::move(entries))
    {
    }

    Result<std::optional<Entry>> next() override
    {
        if (m_next == m_entries.size())
            return std::optional<Entry>();
        return std::optional<Entry>(std::move(m_entries[m_next++]));
    }

private:
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
};

} // namespace platform::storage
