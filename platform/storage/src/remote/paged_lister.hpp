#pragma once

#include <platform/storage/service.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::storage::remote {

// A listing read a page at a time as its entries are taken: `read_page` appends the next page's entries to
// `m_pending` and sets `m_done` after the last one. A page that fails ends the listing with its error.
class PagedLister : public Lister {
public:
    Result<std::optional<Entry>> next() final
    {
        while (m_pending.empty() && !m_done) {
            if (auto read = read_page(); read.is_error()) {
                m_done = true;
                return read.release_error();
            }
        }
        if (m_pending.empty())
            return std::optional<Entry>();
        auto entry = std::move(m_pending.front());
        m_pending.pop_front();
        return std::optional<Entry>(std::move(entry));
    }

protected:
    virtual Result<void> read_page() = 0;

    std::deque<Entry> m_pending;
    bool m_done { false };
};

// Reads `listing` through, then removes each entry it gave but the top folder "/" with `remove`, stopping at the
// first failure.
template<typename Remove> Result<void> remove_listed(Result<std::unique_ptr<Lister>> listing, Remove const& remove)
{
    if (listing.is_error())
        return listing.release_error();
    std::vector<std::string> children;
    while (true) {
        auto entry = listing.value()->next();
        if (entry.is_error())
            return entry.release_error();
        if (!entry.value())
            break;
        if (entry.value()->path != "/")
            children.push_back(entry.value()->path);
    }
    for (auto const& child : children) {
        if (auto removed = remove(child); removed.is_error())
            return removed;
    }
    return {};
}

} // namespace platform::storage::remote
