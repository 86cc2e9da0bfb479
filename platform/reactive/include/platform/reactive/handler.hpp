#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform::reactive {

/// A caller's callback held in a props record. Copies share one registered handler object; two handlers are the
/// same only when they are one object. A memoize re-points a stored handler at a newer one's function, so that
/// listeners made with the stored handler call the newest function.
template<typename Argument>
class Handler {
public:
    explicit Handler(std::function<void(Argument)> function)
        : m_cell(std::make_shared<Cell>(Cell { std::move(function) }))
    {
    }

    void operator()(Argument argument) const
    {
        // A copy: the function may re-point this handler while it runs.
        auto function = m_cell->function;
        if (function)
            function(std::forward<Argument>(argument));
    }

    /// Makes this handler object call `newer`'s function from now on; the object itself stays.
    void repoint(Handler const& newer) const
    {
        if (m_cell != newer.m_cell)
            m_cell->function = newer.m_cell->function;
    }

    bool operator==(Handler const& other) const { return m_cell == other.m_cell; }

private:
    struct Cell {
        std::function<void(Argument)> function;
    };
    std::shared_ptr<Cell> m_cell;
};

/// Re-points `stored` at `fresh` when both are set, as a memoize does for each handler prop.
template<typename Argument>
void repoint_handler(std::optional<Handler<Argument>> const& stored, std::optional<Handler<Argument>> const& fresh)
{
    if (stored && fresh)
        stored->repoint(*fresh);
}

} // namespace platform::reactive
