#include "vela_engine/extension/init/settings_writer.hpp"

#include <vela_engine/extension/init/env_file.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vela_engine::extension::init {

namespace {

    thread_local std::uint64_t t_writes = 0;

} // namespace

struct SettingsWriter::State {
    struct Pending {
        std::uint64_t sequence = 0;
        std::string text;
        Failed failed;
    };

    std::function<void(Job)> submit;
    std::function<void(Job)> post;
    // Held while a file is written, and while a worker takes what it writes: the writes keep the order in which
    // they were taken.
    std::mutex writing;
    std::mutex data;
    bool behind = true;
    std::uint64_t sequence = 0;
    // The texts no worker has taken yet, one a file; a file listed here has a job queued for it.
    std::map<std::filesystem::path, Pending> pending;
    // The last write asked of each file.
    std::map<std::filesystem::path, std::uint64_t> latest;

    // On the thread that writes, with `writing` held.
    static void write_now(
        std::shared_ptr<State> const& state, std::filesystem::path const& path, Pending pending, bool report)
    {
        ++t_writes;
        auto written = platform::base::replace_file(path, pending.text, platform::base::FileAccess::Private);
        if (!written.is_error())
            return;
        auto error = written.error();
        if (!report || !pending.failed) {
            TARN_ERROR(init_target, { "message", error.message });
            return;
        }
        // The text the file kept, for the caller to take back what could not be saved.
        auto held = platform::base::read_file(path);
        std::string kept = held.is_error() ? std::string() : held.release_value();
        state->post([state, path, sequence = pending.sequence, failed = std::move(pending.failed),
                        error = std::move(error), kept = std::move(kept)]() mutable {
            {
                std::scoped_lock lock(state->data);
                if (state->latest[path] != sequence)
                    return;
            }
            failed(error, std::move(kept));
        });
    }

    static void take_and_write(std::shared_ptr<State> const& state, std::filesystem::path const& path)
    {
        std::scoped_lock writing(state->writing);
        Pending taken;
        {
            std::scoped_lock lock(state->data);
            auto found = state->pending.find(path);
            // Written already by a finish.
            if (found == state->pending.end())
                return;
            taken = std::move(found->second);
            state->pending.erase(found);
        }
        write_now(state, path, std::move(taken), true);
    }
};

SettingsWriter::SettingsWriter(std::function<void(Job)> submit, std::function<void(Job)> post)
    : m_state(std::make_shared<State>())
{
    m_state->submit = std::move(submit);
    m_state->post = std::move(post);
}

SettingsWriter::~SettingsWriter()
{
    finish();
}

void SettingsWriter::write(std::filesystem::path path, std::string text, Failed failed)
{
    bool queue = false;
    bool behind = false;
    State::Pending pending;
    {
        std::scoped_lock lock(m_state->data);
        pending = State::Pending { ++m_state->sequence, std::move(text), std::move(failed) };
        m_state->latest[path] = pending.sequence;
        behind = m_state->behind;
        if (behind) {
            queue = !m_state->pending.contains(path);
            m_state->pending.insert_or_assign(path, std::move(pending));
        }
    }
    if (!behind) {
        std::scoped_lock writing(m_state->writing);
        State::write_now(m_state, path, std::move(pending), false);
        return;
    }
    if (queue)
        m_state->submit([state = m_state, path = std::move(path)] { State::take_and_write(state, path); });
}

void SettingsWriter::finish()
{
    std::scoped_lock writing(m_state->writing);
    std::vector<std::pair<std::filesystem::path, State::Pending>> waiting;
    {
        std::scoped_lock lock(m_state->data);
        m_state->behind = false;
        for (auto& [path, pending] : m_state->pending)
            waiting.emplace_back(path, std::move(pending));
        m_state->pending.clear();
    }
    std::ranges::sort(waiting, {}, [](auto const& entry) { return entry.second.sequence; });
    for (auto& [path, pending] : waiting)
        State::write_now(m_state, path, std::move(pending), false);
}

std::uint64_t SettingsWriter::writes_on_this_thread()
{
    return t_writes;
}

} // namespace vela_engine::extension::init
