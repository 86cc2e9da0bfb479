/*
 * Lets a request be answered at most once: the first `respond` sends, and the shared state's
 * destructor sends a 404 if nobody did.
 */
#include "platform/webview/asset.hpp"

namespace platform::webview {

struct AssetResponder::State {
    std::function<void(AssetResponse)> send;
    bool responded = false;

    ~State()
    {
        if (!responded && send)
            send(AssetResponse { 404, {}, {} });
    }
};

AssetResponder::AssetResponder(std::function<void(AssetResponse)> send)
    : m_state(std::make_shared<State>())
{
    m_state->send = std::move(send);
}

void AssetResponder::respond(AssetResponse response) const
{
    if (m_state->responded)
        return;
    // Set before sending, so a `respond` made from inside `send` returns early.
    m_state->responded = true;
    if (m_state->send)
        m_state->send(std::move(response));
}

bool AssetResponder::responded() const
{
    return m_state->responded;
}

} // namespace platform::webview
