#pragma once

#include "platform/webview/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::webview {

/// A request of the web view for an asset of the app's scheme.
struct AssetRequest {
    /// The whole URI, as the web view sent it.
    std::string uri;
    /// The URI's path without query or fragment, not percent-decoded; "/" when the URI has none.
    std::string path;
    /// The HTTP method, as the web view names it.
    std::string method = "GET";
};

struct AssetResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

/// Takes the one response to a request. A responder dropped without responding answers 404 with an empty body, so
/// a request is never left pending. Copies share the one response; UI thread only.
class AssetResponder {
public:
    explicit AssetResponder(std::function<void(AssetResponse)> send);

    /// Sends `response`; later calls (of this or of a copy) are ignored.
    void respond(AssetResponse response) const;
    bool responded() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

using AssetHandler = std::function<void(AssetRequest const&, AssetResponder)>;

/// Keeps an asset handler registered while it lives.
class AssetRegistration {
public:
    AssetRegistration() = default;
    explicit AssetRegistration(std::function<void()> unregister)
        : m_unregister(std::move(unregister))
    {
    }
    AssetRegistration(AssetRegistration&& other) noexcept
        : m_unregister(std::exchange(other.m_unregister, nullptr))
    {
    }
    AssetRegistration& operator=(AssetRegistration&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_unregister = std::exchange(other.m_unregister, nullptr);
        }
        return *this;
    }
    AssetRegistration(AssetRegistration const&) = delete;
    AssetRegistration& operator=(AssetRegistration const&) = delete;
    ~AssetRegistration() { reset(); }

    void reset()
    {
        if (auto unregister = std::exchange(m_unregister, nullptr))
            unregister();
    }

private:
    std::function<void()> m_unregister;
};

/// The window's web view as components use it. UI thread only.
class WebViewControl {
public:
    virtual ~WebViewControl() = default;

    /// Sets the zoom factor; fails for a factor that is not finite or not above zero.
    virtual Result<void> set_zoom(double factor) = 0;
    virtual double zoom() const = 0;
    /// Loads `url` in place of the app's page; fails for an address that is not an absolute URI.
    virtual Result<void> load_url(std::string const& url) = 0;
    /// Routes the requests "<scheme>://app/<name>/..." (any number of leading slashes) to `handler` while the
    /// registration lives. A later registration under the same name replaces the earlier one.
    virtual AssetRegistration register_asset_handler(std::string name, AssetHandler handler) = 0;
};

/// The context through which a component reaches the window's web view.
struct WebViewContext {
    WebViewControl* view = nullptr;

    bool operator==(WebViewContext const&) const = default;
};

} // namespace platform::webview
