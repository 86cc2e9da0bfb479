/*
 * Serves the page of a runtime to a browser over HTTP on a loopback port. What the page posts to
 * /message is handed to the UI loop, where the attached runtime receives it; what the runtime
 * sends is numbered by send() and waits in an outbox until a long poll at /poll collects it. The
 * server's handlers and send() share the outbox, its sequence numbers and the stopping flag under
 * one mutex. A host is started first and attached to its runtime next; its destructor wakes
 * waiting polls before it joins the server thread.
 */
#include "platform/reactive/browser_host.hpp"

#include "page_json.hpp"
#include "platform/reactive/host_text.hpp"
#include "platform/reactive/runtime_script.hpp"

#include <platform/base/text/html_escape.hpp>

#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace platform::reactive {

namespace {

    using namespace std::chrono_literals;

    // A poll waits this long for a message before it answers empty (the page then polls again).
    constexpr auto poll_wait = 15s;
    // How long a route's request waits for the UI thread to produce the body before it is answered
    // with 503.
    constexpr auto route_wait = 10s;

    constexpr std::string_view content_security_policy
        = "default-src 'none'; script-src 'self' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
          "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

    // Answers with the body as it is, whatever encodings the browser accepts. The host serves only its loopback port,
    // where compressing costs far more than it saves (a large first build took seconds to compress); the server
    // compresses bodies set whole but sends a body of known size from a provider as it stands.
    void set_plain_content(httplib::Response& response, std::string body, std::string const& content_type)
    {
        // The provider runs after this function has returned and may be asked for the body in
        // several pieces, so the closure shares ownership of the string.
        auto shared = std::make_shared<std::string const>(std::move(body));
        response.set_content_provider(
            shared->size(), content_type, [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(shared->data() + offset, length);
            });
    }

} // namespace

struct BrowserHost::Access {
    static bool authorized(BrowserHost const& host, httplib::Request const& request, httplib::Response& response)
    {
        if (request.get_param_value("token") == host.m_token)
            return true;
        response.status = 403;
        response.set_content("forbidden", "text/plain");
        return false;
    }

    static void install(BrowserHost& host)
    {
        auto& server = *host.m_server;
        server.Get("/runtime.js", [](httplib::Request const&, httplib::Response& response) {
            set_plain_content(response, std::string(runtime_script()), "text/javascript; charset=utf-8");
        });
        server.Post("/message", [&host](httplib::Request const& request, httplib::Response& response) {
            if (!authorized(host, request, response))
                return;
            auto parsed = page_json::parse(request.body);
            if (!parsed || !parsed->is_map()) {
                response.status = 400;
                return;
            }
            if (json::string_member(*parsed, "type") == "ready") {
                // A (re)loaded page starts from the full build that its ready message asks for.
                std::scoped_lock lock(host.m_mutex);
                // Cleared before the ready message is posted below, so the build sent in reply is
                // numbered above m_ready_sequence and is not lost.
                host.m_outbox.clear();
                host.m_ready_sequence = host.m_last_sequence;
            }
            // The work may run after the host is gone, so the weak pointer is tested before `host`
            // is touched. While no runtime is attached the message is dropped, though the page
            // still gets its "{}" answer.
            host.m_loop.post([&host, alive = std::weak_ptr<bool>(host.m_alive), body = request.body] {
                if (alive.lock() && host.m_runtime)
                    host.m_runtime->receive(body);
            });
            set_plain_content(response, "{}", "application/json");
        });
        server.Get("/poll", [&host](httplib::Request const& request, httplib::Response& response) {
            if (!authorized(host, request, response))
                return;
            std::uint64_t after = 0;
            // A missing or unreadable number makes stoull throw and counts as 0.
            try {
                after = std::stoull(request.get_param_value("after"));
            } catch (...) {
                after = 0;
            }
            std::unique_lock lock(host.m_mutex);
            // A reloaded page counts from 0 again. With m_ready_sequence at 7, its poll is raised
            // to 7 and waits for message 8, instead of returning at once because 7 > 0.
            after = std::max(after, host.m_ready_sequence);
            host.m_outbox_changed.wait_for(
                lock, poll_wait, [&] { return host.m_stopping || host.m_last_sequence > after; });
            // `after` acknowledges what the page already has, so a message stays queued until a
            // later poll confirms it. With 2 to 5 queued and after=3, 2 and 3 are dropped, 4 and 5
            // are sent and "next" is 5.
            while (!host.m_outbox.empty() && host.m_outbox.front().first <= after)
                host.m_outbox.pop_front();
            std::string body = "{\"next\":";
            page_json::append_integer(body, static_cast<std::int64_t>(std::max(after, host.m_last_sequence)));
            body.append(",\"messages\":[");
            bool first = true;
            for (auto const& [sequence, message] : host.m_outbox) {
                if (!first)
                    body.push_back(',');
                first = false;
                // Messages go in unquoted, so each one passed to send() must itself be a JSON
                // value.
                body.append(message);
            }
            body.append("]}");
            set_plain_content(response, std::move(body), "application/json");
        });
        for (auto const& route : host.m_options.routes) {
            server.Get(route.path, [&host, &route](httplib::Request const& request, httplib::Response& response) {
                if (!authorized(host, request, response))
                    return;
                // Shared with the posted closure, because this handler may time out and return
                // before the UI thread sets the value.
                auto promise = std::make_shared<std::promise<std::string>>();
                auto future = promise->get_future();
                host.m_loop.post([promise, &route] { promise->set_value(route.produce()); });
                if (future.wait_for(route_wait) != std::future_status::ready) {
                    response.status = 503;
                    return;
                }
                set_plain_content(response, future.get(), route.content_type);
            });
        }
        // The pattern matches every path and the server takes the first handler that fits, so this
        // one must be registered last.
        server.Get(".*", [&host](httplib::Request const& request, httplib::Response& response) {
            if (!authorized(host, request, response))
                return;
            std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
            page.append(platform::base::text::escape_html(host.m_options.title));
            page.append("</title><script src=\"/runtime.js\"></script></head><body><div id=\"main\"></div>"
                        "</body></html>\n");
            response.set_header("Content-Security-Policy", std::string(content_security_policy));
            response.set_header("Cache-Control", "no-store");
            set_plain_content(response, std::move(page), "text/html; charset=utf-8");
        });
    }
};

BrowserHost::BrowserHost(StartKey, UiLoop& loop, BrowserHostOptions options)
    : m_loop(loop)
    , m_options(std::move(options))
    , m_token(random_token())
    , m_server(std::make_unique<httplib::Server>())
    , m_alive(std::make_shared<bool>(true))
{
}

std::unique_ptr<BrowserHost> BrowserHost::start(UiLoop& loop, BrowserHostOptions options, std::string& error)
{
    auto host = std::make_unique<BrowserHost>(StartKey {}, loop, std::move(options));
    Access::install(*host);
    // Binding comes before the thread starts, so the port is known for url() and a failure can be
    // reported to the caller here.
    host->m_port = host->m_server->bind_to_any_port("127.0.0.1");
    if (host->m_port <= 0) {
        error = "fail to bind the browser host to a loopback port";
        return nullptr;
    }
    auto* server = host->m_server.get();
    host->m_thread = std::jthread([server] { server->listen_after_bind(); });
    return host;
}

BrowserHost::~BrowserHost()
{
    {
        // Set under the lock so that a poll cannot test the flag, miss the change and then sleep
        // through the notification, which would hold up the join for as long as poll_wait.
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_outbox_changed.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void BrowserHost::attach(Runtime& runtime)
{
    // Read without a lock by the work that /message posts to the UI thread, so it should be set on
    // that thread.
    m_runtime = &runtime;
}

std::string BrowserHost::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/?token=" + m_token;
}

void BrowserHost::send(std::string message)
{
    {
        std::scoped_lock lock(m_mutex);
        // Numbers start at 1 above the last one and are given under the lock, which keeps the
        // outbox sorted for /poll.
        m_outbox.emplace_back(++m_last_sequence, std::move(message));
    }
    m_outbox_changed.notify_all();
}

} // namespace platform::reactive
