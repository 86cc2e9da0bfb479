#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::webview {

/// The files the window serves to its page, read on a worker thread of GLib's pool and handed back on the main
/// context, so that a request never waits for the disk on the UI thread. A file asked with `keep` (the resource
/// folder's, which do not change while the application runs) stays in memory once read, up to `kept_budget` bytes in
/// all, and is served from there again; other files are read at every request.
class AssetFiles {
public:
    /// A file's content and its type as served.
    struct Served {
        std::shared_ptr<std::vector<std::uint8_t> const> body;
        std::string type;
    };
    /// Reads and types a file on a worker; the main context's default thread only.
    using TypeOf = std::string (*)(std::filesystem::path const&, std::vector<std::uint8_t> const&);

    static constexpr std::size_t kept_budget = 64U << 20;

    explicit AssetFiles(TypeOf type_of);

    /// Calls `done` on the main context with the file at `path`, or none when it is not a regular file or cannot be
    /// read. Call on the thread of the main context; `done` may outlive this object's owner's other parts and is
    /// called also when this object has gone.
    void read(std::filesystem::path const& path, bool keep, std::function<void(std::optional<Served>)> done);

    /// How many files have been read from the disk: by every thread, and by the calling one.
    struct Reads {
        std::uint64_t all = 0;
        std::uint64_t on_this_thread = 0;
    };
    [[nodiscard]] static Reads reads();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform::webview
