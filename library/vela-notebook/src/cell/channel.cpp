#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <vela_notebook/cell/channel.hpp>

namespace vela_notebook::cell {

namespace {

    // One bounded queue stands for the channel: senders wait for room, drains take everything at once and never
    // wait, and items a drain hands back go in front so that the items of one cell stay in the order they were sent.
    class Channel {
    public:
        void send(CellMessageItem item)
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_items.size() < cell_message_capacity; });
            m_items.push_back(std::move(item));
        }

        std::vector<CellMessageItem> take_all()
        {
            std::vector<CellMessageItem> taken;
            {
                std::scoped_lock lock(m_mutex);
                taken.reserve(m_items.size());
                std::move(m_items.begin(), m_items.end(), std::back_inserter(taken));
                m_items.clear();
            }
            m_room.notify_all();
            return taken;
        }

        void put_back(std::vector<CellMessageItem> items)
        {
            std::scoped_lock lock(m_mutex);
            m_items.insert(
                m_items.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_room;
        std::deque<CellMessageItem> m_items;
    };

    Channel& channel()
    {
        // Never destroyed: detached evaluation threads may still send while the process ends.
        static Channel* const instance = std::make_unique<Channel>().release();
        return *instance;
    }

} // namespace

Result<void> send_cell_message(CellMessageItem item)
{
    channel().send(std::move(item));
    return {};
}

std::vector<CellMessageItem> take_cell_messages()
{
    return channel().take_all();
}

void return_cell_messages(std::vector<CellMessageItem> items)
{
    if (items.empty())
        return;
    channel().put_back(std::move(items));
}

} // namespace vela_notebook::cell
