#pragma once

#include <vela_engine/service/context.hpp>

#include <tarn_core/result.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::extension::session {

/// The log target of the start-up restore.
constexpr std::string_view session_target = "vela_engine::extension::session";

/// What was open at the end of the previous run, as the activity log tells it.
struct LastSession {
    /// Notebook files of the main panel that were open, oldest activity first; only paths that exist.
    std::vector<std::filesystem::path> files;
    /// Storage documents of the main panel that were open, oldest activity first; only texts that parse as URLs.
    std::vector<std::string> documents;
    /// The working folder of the most recent active working-folder activity.
    std::optional<std::filesystem::path> working_dir;

    friend bool operator==(LastSession const&, LastSession const&) = default;
};

/// A value that is set once, by the start-up job on a worker, and afterwards only read (on the UI thread) without a
/// lock.
class LastSessionSlot {
public:
    /// Stores `session` unless the slot is set; false (and the slot unchanged) when it was.
    bool set(LastSession session);
    /// The stored data, or null until it is set.
    [[nodiscard]] LastSession const* get() const;

    /// The process's slot.
    static LastSessionSlot& shared();

private:
    std::mutex m_writer;
    std::optional<LastSession> m_value;
    std::atomic<bool> m_set { false };
};

/// Reads the last session from the activity rows: the newest active working folder, then the open (active or
/// inactive, never closed) files and documents of the main panel. A query that fails leaves its part empty.
[[nodiscard]] LastSession read_last_session(service::Context const& context);

/// The start-up job "session": reads the last session and stores it in `slot`; when the slot is already set it logs
/// "fail to initialize the last session data" and keeps the first record. Always succeeds.
tarn_core::Result<void> restore_last_session(
    service::Context const& context = service::Context::shared(), LastSessionSlot& slot = LastSessionSlot::shared());

} // namespace vela_engine::extension::session
