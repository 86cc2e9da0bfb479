#pragma once

#include <platform/base/file.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vela_engine::extension::init {

/// Writes the settings files off the thread that changes the settings. The caller keeps its own copy of the values
/// and changes it at once; a write hands over a file's whole new text, which a worker puts in place (private to its
/// owner, through a temporary and a rename). The writes run one at a time in the order they were asked, and a text
/// that a later write of the same file replaced before a worker took it is never written: the last one wins.
/// `finish` writes what still waits on the calling thread, and every write after it is made in place.
class SettingsWriter {
public:
    using Job = std::function<void()>;
    /// Called on the thread that asked for the write (through `post`), with the write's error and the text the file
    /// holds after it (empty when it cannot be read), and only when no later write of the same file was asked since.
    using Failed = std::function<void(platform::base::FileError const& error, std::string held)>;

    /// `submit` runs a job on a worker thread; `post` runs one on the thread that asks for the writes (the UI
    /// thread). Both are called from any thread.
    SettingsWriter(std::function<void(Job)> submit, std::function<void(Job)> post);
    /// Finishes the writes still waiting.
    ~SettingsWriter();
    SettingsWriter(SettingsWriter const&) = delete;
    SettingsWriter& operator=(SettingsWriter const&) = delete;

    /// Replaces the file at `path` with `text` on a worker. After `finish` the file is replaced at once and a
    /// failure is logged instead of reported.
    void write(std::filesystem::path path, std::string text, Failed failed = {});

    /// Writes every text still waiting on the calling thread, waiting for a write under way first; failures are
    /// logged. Later writes are made in place.
    void finish();

    /// How many settings files the calling thread has replaced through any writer, for tests that check where the
    /// writes happen.
    [[nodiscard]] static std::uint64_t writes_on_this_thread();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vela_engine::extension::init
