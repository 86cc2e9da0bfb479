#include "tarn_core/http/client.hpp"

#include <platform/curl/library.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tarn_core::http {

using error::Error;

namespace {

    char lower_ascii(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    bool equals_ignoring_case(std::string_view left, std::string_view right)
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end(),
            [](char a, char b) { return lower_ascii(a) == lower_ascii(b); });
    }

    // A header value may not hold control bytes other than the tab: a CR or LF would start a new header line.
    bool is_valid_header_value(std::string_view value)
    {
        return std::none_of(value.begin(), value.end(), [](char c) {
            auto const byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && byte != '\t') || byte == 0x7F;
        });
    }

    bool is_valid_header_name(std::string_view name)
    {
        return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            auto const byte = static_cast<unsigned char>(c);
            return byte > 0x20 && byte < 0x7F && c != ':';
        });
    }

    // The transport's library; only a handle it made calls for it, so it is loaded.
    platform::curl::Library const& loaded_curl()
    {
        auto const library = platform::curl::library();
        assert(!library.is_error() && "a transport handle exists only once libcurl is loaded");
        return *library.value();
    }

    struct EasyDeleter {
        void operator()(CURL* handle) const { loaded_curl().easy_cleanup(handle); }
    };
    struct HeaderListDeleter {
        void operator()(curl_slist* list) const { loaded_curl().slist_free_all(list); }
    };

    struct Transfer {
        Response response;
        std::optional<std::size_t> max_body_bytes;
        bool body_too_large { false };
        std::function<bool()> const* cancelled { nullptr };
        bool was_cancelled { false };
    };

    std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        auto const length = size * count;
        if (transfer.max_body_bytes && transfer.response.body.size() + length > *transfer.max_body_bytes) {
            transfer.body_too_large = true;
            return 0; // a short write makes the transport stop the transfer
        }
        transfer.response.body.append(data, length);
        return length;
    }

    int report_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        if (transfer.cancelled && (*transfer.cancelled)()) {
            transfer.was_cancelled = true;
            return 1;
        }
        return 0;
    }

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (
            !text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
            text.remove_suffix(1);
        return text;
    }

    // Called once per header line; a status line starts a new response (after a redirect or a 100 Continue), so the
    // headers of the final response are the ones kept.
    std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        std::string_view const line(data, size * count);
        if (line.starts_with("HTTP/")) {
            transfer.response.headers.clear();
            return size * count;
        }
        auto const colon = line.find(':');
        if (colon == std::string_view::npos)
            return size * count;
        transfer.response.headers.push_back(
            { std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))) });
        return size * count;
    }

    bool has_header(Headers const& headers, std::string_view name)
    {
        return find_header(headers, name).has_value();
    }

    Error transport_error(platform::curl::Library const& curl, CURLcode code, char const* detail)
    {
        std::string message(curl.easy_strerror(code));
        if (detail && *detail) {
            message.append(": ");
            message.append(detail);
        }
        return Error(std::move(message));
    }

} // namespace

std::optional<std::string_view> find_header(Headers const& headers, std::string_view name)
{
    auto const found = std::find_if(
        headers.begin(), headers.end(), [&](Header const& header) { return equals_ignoring_case(header.name, name); });
    if (found == headers.end())
        return std::nullopt;
    return std::string_view(found->value);
}

bool is_visible_ascii(std::string_view value)
{
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte <= 0x7E) || byte == '\t';
    });
}

// The connection pool of a client and its copies. The transport cannot share live connections between threads
// that run transfers at the same time, so each thread gets a transfer handle of its own, which keeps its idle
// connections from one request to the next; the DNS cache and the TLS sessions are shared by all of them through a
// share handle, which calls back for a lock around each use. The share handle is made with the first transfer, which
// loads the transport: a client that sends nothing costs no library.
struct Client::Pool {
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex handles_mutex;
    CURLSH* share { nullptr };
    // A thread's handle is used by that thread only; an id that a new thread takes over after the old one ended
    // takes over an idle handle.
    std::unordered_map<std::thread::id, std::unique_ptr<CURL, EasyDeleter>> handles;

    Pool() = default;
    Pool(Pool const&) = delete;
    Pool& operator=(Pool const&) = delete;
    ~Pool()
    {
        // The transfer handles use the share handle until they are cleaned up.
        handles.clear();
        if (share)
            loaded_curl().share_cleanup(share);
    }

    // The calling thread's transfer handle, made (with the share handle, on the first transfer) when it has none.
    Result<CURL*> thread_handle(platform::curl::Library const& curl)
    {
        std::scoped_lock lock(handles_mutex);
        if (!share) {
            auto made = make_share(curl);
            if (made.is_error())
                return made.release_error();
            share = made.value();
        }
        auto& handle = handles[std::this_thread::get_id()];
        if (!handle)
            handle.reset(curl.easy_init());
        if (!handle)
            return Error("fail to create an HTTP transfer");
        return handle.get();
    }

    Result<CURLSH*> make_share(platform::curl::Library const& curl)
    {
        CURLSH* made = curl.share_init();
        if (!made)
            return Error("fail to create the connection pool");
        curl.share_setopt(made, CURLSHOPT_LOCKFUNC, &Pool::lock);
        curl.share_setopt(made, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
        curl.share_setopt(made, CURLSHOPT_USERDATA, this);
        for (auto const data : { CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION }) {
            if (auto const code = curl.share_setopt(made, CURLSHOPT_SHARE, data); code != CURLSHE_OK) {
                curl.share_cleanup(made);
                return Error(std::string("fail to create the connection pool: ") + curl.share_strerror(code));
            }
        }
        return made;
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

// Clears the options of a reused transfer handle when a request is done with it, so that it keeps no pointer to the
// request's buffers; its idle connections stay.
namespace {

    class HandleReset {
    public:
        HandleReset(platform::curl::Library const& curl, CURL* handle)
            : m_curl(curl)
            , m_handle(handle)
        {
        }
        HandleReset(HandleReset const&) = delete;
        HandleReset& operator=(HandleReset const&) = delete;
        ~HandleReset() { m_curl.easy_reset(m_handle); }

    private:
        platform::curl::Library const& m_curl;
        CURL* m_handle;
    };

} // namespace

Client::Client(ClientSettings settings, std::shared_ptr<Pool> pool)
    : m_settings(std::move(settings))
    , m_pool(std::move(pool))
{
}

Result<Client> Client::create(ClientSettings settings)
{
    if (settings.user_agent && !is_valid_header_value(*settings.user_agent))
        return Error("invalid header value for `User-Agent`");
    for (auto const& header : settings.default_headers) {
        if (!is_valid_header_name(header.name) || !is_valid_header_value(header.value))
            return Error(std::string("invalid header value for `") + header.name + "`");
    }
    return Client(std::move(settings), std::make_shared<Pool>());
}

Result<Response> Client::send(Request const& request) const
{
    if (!is_valid_header_name(request.method))
        return Error(std::string("invalid HTTP method `") + request.method + "`");
    auto const loaded = platform::curl::library();
    if (loaded.is_error())
        return Error("fail to start the HTTP transport: " + loaded.error().message);
    auto const& curl = *loaded.value();
    auto* handle = TARN_TRY(m_pool->thread_handle(curl));
    HandleReset const reset(curl, handle);
    char error_detail[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.max_body_bytes = request.max_body_bytes;
    if (request.cancelled)
        transfer.cancelled = &request.cancelled;

    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_detail);
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(handle, CURLOPT_SHARE, m_pool->share);
    curl.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (m_settings.max_redirects > 0) {
        curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl.easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(m_settings.max_redirects));
    }
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &read_header);
    curl.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);

    if (request.method == "GET" && request.body.empty()) {
        curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl.easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
            curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl.easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
    auto const append_header = [&](std::string const& line) -> bool {
        auto* head = curl.slist_append(header_list.get(), line.c_str());
        if (!head)
            return false;
        static_cast<void>(header_list.release()); // the same list, now one line longer
        header_list.reset(head);
        return true;
    };
    for (auto const& header : request.headers) {
        if (!is_valid_header_name(header.name) || !is_valid_header_value(header.value))
            return Error(std::string("invalid header value for `") + header.name + "`");
        // "Name;" is how the transport sends a header with an empty value.
        auto const line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!append_header(line))
            return Error("fail to build the request headers");
    }
    auto defaults = m_settings.default_headers;
    if (m_settings.user_agent)
        defaults.push_back({ "User-Agent", *m_settings.user_agent });
    for (auto const& header : defaults) {
        if (has_header(request.headers, header.name))
            continue;
        if (!append_header(header.name + ": " + header.value))
            return Error("fail to build the request headers");
    }
    // The transport would otherwise add a form content type to bodies and ask large uploads to wait for a
    // 100 Continue; neither is wanted.
    if (!has_header(request.headers, "Content-Type") && !append_header("Content-Type:"))
        return Error("fail to build the request headers");
    if (!has_header(request.headers, "Expect") && !append_header("Expect:"))
        return Error("fail to build the request headers");
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());

    if (m_settings.gzip == Gzip::On)
        curl.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
    auto const timeout = request.timeout ? request.timeout : m_settings.request_timeout;
    if (timeout)
        curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(timeout->count(), 1)));
    if (m_settings.connect_timeout) {
        auto const limit = std::max<std::int64_t>(m_settings.connect_timeout->count(), 1);
        curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit));
    }
    curl.easy_setopt(handle, CURLOPT_MAXAGE_CONN, static_cast<long>(m_settings.pool_idle_timeout.count()));
    if (m_settings.pool_max_idle_per_host) {
        if (*m_settings.pool_max_idle_per_host == 0)
            curl.easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
        else
            curl.easy_setopt(handle, CURLOPT_MAXCONNECTS, static_cast<long>(*m_settings.pool_max_idle_per_host));
    }
    // "::address:" matches every host and port and keeps the port: the name is never resolved again.
    std::unique_ptr<curl_slist, HeaderListDeleter> connect_to;
    if (request.connect_address) {
        auto const& address = *request.connect_address;
        auto const target = address.find(':') == std::string::npos ? address : "[" + address + "]";
        connect_to.reset(curl.slist_append(nullptr, ("::" + target + ":").c_str()));
        if (!connect_to)
            return Error("fail to build the request's connection address");
        curl.easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to.get());
    }
    std::string interface_text;
    if (m_settings.local_address) {
        interface_text = "host!" + *m_settings.local_address;
        curl.easy_setopt(handle, CURLOPT_INTERFACE, interface_text.c_str());
    }
    if (m_settings.tcp_keepalive) {
        auto const seconds = static_cast<long>(std::max<std::int64_t>(m_settings.tcp_keepalive->count(), 1));
        curl.easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
        curl.easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, seconds);
        curl.easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, seconds);
    }

    if (transfer.cancelled) {
        curl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &report_progress);
        curl.easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (m_settings.low_speed_time) {
        curl.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_settings.low_speed_bytes_per_second));
        curl.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
            static_cast<long>(std::max<std::int64_t>(m_settings.low_speed_time->count(), 1)));
    }

    if (auto const code = curl.easy_perform(handle); code != CURLE_OK) {
        if (transfer.body_too_large)
            return Error("the response body exceeds " + std::to_string(*request.max_body_bytes) + " bytes");
        if (transfer.was_cancelled)
            return Error("the request was cancelled");
        return transport_error(curl, code, error_detail);
    }
    long status = 0;
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<std::uint16_t>(status);
    return std::move(transfer.response);
}

} // namespace tarn_core::http
