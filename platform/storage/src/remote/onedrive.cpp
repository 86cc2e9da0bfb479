/*
 * Serves files and folders of a OneDrive drive through the Microsoft Graph HTTP API, behind the
 * common storage Service interface. The opener turns settings into an immutable OneDrive client,
 * which the service and the listers it hands out share; the client builds item addresses, adds the
 * bearer token and turns error answers into Error values. Paths carry meaning in their last
 * character: a folder's path ends with "/", the root is the empty string, and the configured
 * prefix is put in front just before a request. Reads, large uploads and copies go on to addresses
 * the service returns, and those follow-up requests are sent without the token. Listings are
 * fetched lazily, with one page request per step.
 */
#include "remote/crypto.hpp"
#include "remote/drives.hpp"
#include "remote/http.hpp"
#include "remote/json.hpp"
#include "remote/object_store.hpp"
#include "remote/paged_lister.hpp"

#include <platform/storage/path.hpp>

#include <chrono>
#include <deque>
#include <thread>

namespace platform::storage::remote {

namespace {

    // Pieces of an upload session must be multiples of 320 KiB; this is the default piece.
    constexpr std::uint64_t upload_piece = 10 * 327'680;
    // Contents up to this size go in one request.
    constexpr std::uint64_t simple_upload_limit = 4 * 1024 * 1024;

    Metadata item_metadata(JsonValue const& item)
    {
        Metadata metadata;
        // The kind follows from which member object is present, whatever it holds. An item with
        // neither becomes Unknown and gets no length or content type here.
        metadata.mode = json::member(item, "folder") ? EntryMode::Folder
            : json::member(item, "file")             ? EntryMode::File
                                                     : EntryMode::Unknown;
        if (metadata.mode == EntryMode::File) {
            metadata.content_length = member_count(item, "size");
            if (auto const* file = json::member(item, "file"); file && !member_text(*file, "mimeType").empty())
                metadata.content_type = member_text(*file, "mimeType");
        }
        // A missing or unreadable time gives no last_modified instead of failing the whole item.
        metadata.last_modified = parse_time(member_text(item, "lastModifiedDateTime"));
        return metadata;
    }

    // Holds the connection data and nothing that changes after construction, so the service and
    // several listers can share one const instance.
    class OneDrive {
    public:
        OneDrive(std::string prefix, std::string token, std::string base)
            : m_prefix(std::move(prefix))
            , m_token(std::move(token))
            , m_base(std::move(base))
        {
        }

        // The URL of the item at a service path ("" for the root folder), with `suffix` (":/children", ...).
        std::string item_url(std::string const& key, std::string const& suffix = {}) const
        {
            // An item inside the drive is addressed as "root:/path:" plus an action, but the root
            // itself takes no colons. So for the root the leading ":" of the suffix is cut off:
            // ":/children" becomes "/children" and the URL ends in "/me/drive/root/children". The
            // empty check matters there, since substr(1) on an empty string throws.
            auto const full = without_slash(m_prefix + key);
            if (full.empty())
                return m_base + "/me/drive/root" + (suffix.empty() ? "" : suffix.substr(1));
            return m_base + "/me/drive/root:/" + uri_encode(full, true) + (suffix.empty() ? "" : suffix);
        }

        // The path of a folder as the API names parents: "/drive/root:" and the folder's full path.
        std::string parent_reference(std::string const& folder) const
        {
            // Unlike item_url this does not URI-encode, because the result goes into a JSON body,
            // where the callers quote it. With the prefix "data/" and the folder "docs/" it gives
            // "/drive/root:/data/docs".
            auto const full = without_slash(m_prefix + folder);
            return "/drive/root:" + (full.empty() ? std::string() : "/" + full);
        }

        Result<HttpResponse> call(std::string method, std::string url, std::string body = {},
            std::string content_type = "application/json") const
        {
            HttpRequest request { std::move(method), std::move(url), { { "Authorization", "Bearer " + m_token } },
                std::move(body) };
            // PUT and POST state a type even when the body is empty, so writing an empty file
            // still sends its content type. GET and DELETE without a body send none.
            if (!request.body.empty() || request.method == "PUT" || request.method == "POST")
                request.headers.emplace_back("Content-Type", content_type);
            return send(request, "onedrive");
        }

        Error failure(HttpResponse const& response, std::string const& action) const
        {
            // The service's own code and message are added when the body is JSON with an "error"
            // member; otherwise the text holds just the HTTP status. An answer that is not JSON is
            // therefore still reported.
            auto text = "onedrive: cannot " + action + ": ";
            auto const document = parse_json(response.body);
            auto const* error = document ? json::member(*document, "error") : nullptr;
            if (error && !member_text(*error, "code").empty())
                text += member_text(*error, "code") + " (" + member_text(*error, "message") + "), ";
            text += "HTTP status " + std::to_string(response.status);
            // A 404 keeps its meaning as NotFound even for callers that do not test for it
            // themselves, such as the lister's page request.
            return Error { response.status == 404 ? ErrorKind::NotFound : ErrorKind::Unexpected, std::move(text) };
        }

        Result<JsonValue> item(std::string const& key) const
        {
            auto answer = call("GET", item_url(key));
            if (answer.is_error())
                return answer.release_error();
            auto const& response = answer.value();
            // Absence is told apart from other failures because the lister treats a NotFound from
            // here as an empty listing.
            if (response.status == 404)
                return not_found(key);
            if (response.status != 200)
                return failure(response, "stat `" + entry_path(key) + "`");
            auto document = parse_json(response.body);
            if (!document)
                return Error { ErrorKind::Unexpected,
                    "onedrive: the answer about `" + entry_path(key) + "` is no JSON" };
            return std::move(*document);
        }

    private:
        std::string m_prefix;
        std::string m_token;
        std::string m_base;
    };

    // Children read page by page; in a recursive listing the folders found are listed after the current one.
    class OneDriveLister final : public PagedLister {
    public:
        OneDriveLister(std::shared_ptr<OneDrive const> drive, std::string key, ListOptions options)
            : m_drive(std::move(drive))
            , m_options(options)
        {
            m_folders.push_back(std::move(key));
        }

    private:
        Result<void> read_page() override
        {
            // The first call looks up the listed folder itself, so that its own entry comes before
            // its children. The folder stays at the front of m_folders, and the same call goes on
            // to fetch its first page.
            if (!m_started) {
                m_started = true;
                auto self = m_drive->item(m_folders.front());
                if (self.is_error()) {
                    m_done = true;
                    // Listing a folder that does not exist ends at once with no entries and no
                    // error; other failures are passed on.
                    if (self.error().kind == ErrorKind::NotFound)
                        return {};
                    return self.release_error();
                }
                m_pending.push_back(Entry { entry_path(m_folders.front()), item_metadata(self.value()) });
            }
            // An empty m_next_url means the current folder has no further page, so the next
            // waiting folder is taken. New folders join at the back and are taken from the front,
            // which makes a recursive listing go level by level: if the root holds a/ and b/, and
            // a/ holds c/, the order of visits is root, a/, b/, c/.
            if (m_next_url.empty()) {
                if (m_folders.empty()) {
                    m_done = true;
                    return {};
                }
                m_current = m_folders.front();
                m_folders.pop_front();
                m_next_url = m_drive->item_url(m_current, ":/children");
                // The limit is passed on as the page size, and a limit of zero is left out. It is
                // added to a folder's first address alone, because the links to later pages are
                // used exactly as the service returned them.
                if (m_options.limit && *m_options.limit > 0)
                    m_next_url += "?$top=" + std::to_string(*m_options.limit);
            }
            auto answer = m_drive->call("GET", m_next_url);
            if (answer.is_error())
                return answer.release_error();
            auto const& response = answer.value();
            if (response.status != 200)
                return m_drive->failure(response, "list `" + entry_path(m_current) + "`");
            auto const page = parse_json(response.body);
            if (!page)
                return Error { ErrorKind::Unexpected,
                    "onedrive: the listing of `" + entry_path(m_current) + "` is no JSON" };
            if (auto const* items = json::member(*page, "value"); items && items->is_array()) {
                for (auto const& item : items->as_array()) {
                    auto metadata = item_metadata(item);
                    // Names come without their folder, so the path is joined from m_current. This
                    // relies on m_current being empty or ending with "/": "docs/" and "a.txt" give
                    // "docs/a.txt".
                    auto path = m_current + member_text(item, "name");
                    if (metadata.mode == EntryMode::Folder) {
                        // The slash marks the entry as a folder and also lets the same string
                        // serve as m_current when that folder is listed later.
                        path += "/";
                        if (m_options.recursive)
                            m_folders.push_back(path);
                    }
                    m_pending.push_back(Entry { std::move(path), std::move(metadata) });
                }
            }
            // The last page of a folder has no such link, which leaves this empty and sends the
            // next call to the next folder. An empty folder thus adds no entries while m_done
            // stays false; the listing is over when m_done is set, not when a page is empty.
            m_next_url = member_text(*page, "@odata.nextLink");
            return {};
        }

        std::shared_ptr<OneDrive const> m_drive;
        ListOptions m_options;
        // Folders still to be listed, the next one at the front; it starts with the folder asked
        // for.
        std::deque<std::string> m_folders;
        // Must keep its value across all pages of one folder, since child paths and error texts
        // are built from it.
        std::string m_current;
        std::string m_next_url;
        bool m_started { false };
    };

    // Carries out the storage operations on top of the shared client. Its own keys leave out the
    // prefix, which the client adds when it builds an address or a parent reference.
    class OneDriveService final : public Service {
    public:
        explicit OneDriveService(std::shared_ptr<OneDrive const> drive)
            : m_drive(std::move(drive))
        {
        }

        std::string_view scheme() const override { return "onedrive"; }

    protected:
        Result<Metadata> do_stat(std::string const& key) override
        {
            auto item = m_drive->item(key);
            if (item.is_error())
                return item.release_error();
            auto metadata = item_metadata(item.value());
            // The URL does not tell "docs" from "docs/", so the answer may be an item of the other
            // kind. A key with a slash must name a folder and a key without one must not; asking
            // for "docs" when it is a folder gives not found. The root's empty key is exempt.
            if (!key.empty() && key.ends_with('/') != (metadata.mode == EntryMode::Folder))
                return not_found(key);
            return metadata;
        }

        Result<std::string> do_read(std::string const& key) override
        {
            auto answer = m_drive->call("GET", m_drive->item_url(key, ":/content"));
            if (answer.is_error())
                return answer.release_error();
            auto response = answer.release_value();
            // The content lies behind a pre-authenticated download address, fetched without the token.
            if (response.status == 302 || response.status == 301 || response.status == 307) {
                auto fetched = send(HttpRequest { "GET", response.header("location"), {}, {} }, "onedrive");
                if (fetched.is_error())
                    return fetched.release_error();
                // The download's answer takes the place of the redirect, so the status checks
                // below judge whichever answer came last.
                response = fetched.release_value();
            }
            if (response.status == 404)
                return not_found(key);
            if (response.status != 200)
                return m_drive->failure(response, "read `" + key + "`");
            // The explicit move is needed because returning a member of a local object would copy
            // the whole content.
            return std::move(response.body);
        }

        Result<void> do_write(std::string const& key, std::string_view bytes, WriteOptions const& options) override
        {
            if (options.append)
                return Error { ErrorKind::Unsupported,
                    "onedrive: cannot append to `" + key + "`: the service does not append to files" };
            // Contents of exactly 4,194,304 bytes still go in one request; one byte more opens an
            // upload session. A chunk size set by the caller asks for a session at any size.
            bool const in_pieces = bytes.size() > simple_upload_limit || (options.chunk && *options.chunk > 0);
            if (!in_pieces) {
                auto answer = m_drive->call("PUT", m_drive->item_url(key, ":/content"), std::string(bytes),
                    options.content_type.value_or("application/octet-stream"));
                if (answer.is_error())
                    return answer.release_error();
                // The service answers 201 for a new file and 200 for a replaced one.
                if (answer.value().status != 200 && answer.value().status != 201)
                    return m_drive->failure(answer.value(), "write `" + key + "`");
                return {};
            }
            // The session is told to replace an existing file, so a large write overwrites just as
            // the single PUT does.
            auto session = m_drive->call("POST", m_drive->item_url(key, ":/createUploadSession"),
                "{\"item\":{\"@microsoft.graph.conflictBehavior\":\"replace\"}}");
            if (session.is_error())
                return session.release_error();
            if (session.value().status != 200)
                return m_drive->failure(session.value(), "start the upload of `" + key + "`");
            auto const document = parse_json(session.value().body);
            // An answer that is not JSON and one without an address both end up as an empty
            // string, so one check covers them.
            auto const upload_url = document ? member_text(*document, "uploadUrl") : std::string();
            if (upload_url.empty())
                return Error { ErrorKind::Unexpected,
                    "onedrive: cannot start the upload of `" + key + "`: no upload address" };
            auto const piece = options.chunk && *options.chunk > 0 ? *options.chunk : upload_piece;
            std::uint64_t offset = 0;
            do {
                // substr shortens the last piece by itself. The range names its last byte
                // inclusively, hence the minus one: 5,000,000 bytes in default pieces of 3,276,800
                // are sent as "bytes 0-3276799/5000000" and then "bytes 3276800-4999999/5000000".
                auto const part = bytes.substr(offset, piece);
                auto const last = offset + part.size() - 1;
                // The upload address carries its own authorization.
                HttpRequest request { "PUT", upload_url,
                    { { "Content-Range",
                        "bytes " + std::to_string(offset) + "-" + std::to_string(last) + "/"
                            + std::to_string(bytes.size()) } },
                    std::string(part) };
                auto sent = send(request, "onedrive");
                if (sent.is_error())
                    return sent.release_error();
                auto const status = sent.value().status;
                // 202 means the service expects more pieces, while 200 or 201 comes with the last
                // one. On any other status the session is cancelled, and the result of that
                // request is ignored so that the caller sees the failure of the piece itself.
                if (status != 200 && status != 201 && status != 202) {
                    (void)send(HttpRequest { "DELETE", upload_url, {}, {} }, "onedrive");
                    return m_drive->failure(sent.value(), "upload `" + key + "`");
                }
                offset += part.size();
            } while (offset < bytes.size());
            return {};
        }

        Result<void> do_copy(std::string const& source, std::string const& target) override
        {
            // The request names the target's parent by path, so that folder has to exist before
            // the copy is asked for.
            if (auto parent = do_create_dir(parent_of(target)); parent.is_error())
                return parent;
            // The target is split into parent and name. Without a prefix, "b/c.txt" is sent as the
            // path "/drive/root:/b" and the name "c.txt".
            auto answer
                = m_drive->call("POST", m_drive->item_url(source, ":/copy?@microsoft.graph.conflictBehavior=replace"),
                    "{\"parentReference\":{\"path\":" + json_quote(m_drive->parent_reference(parent_of(target)))
                        + "},\"name\":" + json_quote(name_of(target)) + "}");
            if (answer.is_error())
                return answer.release_error();
            auto const& response = answer.value();
            if (response.status == 404)
                return not_found(source);
            // 202 says that the copy was accepted, not that it is finished, so success is decided
            // in await_copy.
            if (response.status != 202)
                return m_drive->failure(response, "copy `" + source + "` to `" + target + "`");
            return await_copy(response.header("location"), source, target);
        }

        Result<void> do_rename(std::string const& source, std::string const& target) override
        {
            if (auto parent = do_create_dir(parent_of(target)); parent.is_error())
                return parent;
            // One request changes both parent and name, so a move and a rename are the same step.
            // It is complete when answered, and needs no waiting as a copy does.
            auto answer = m_drive->call("PATCH", m_drive->item_url(source),
                "{\"parentReference\":{\"path\":" + json_quote(m_drive->parent_reference(parent_of(target)))
                    + "},\"name\":" + json_quote(name_of(target)) + "}");
            if (answer.is_error())
                return answer.release_error();
            if (answer.value().status == 404)
                return not_found(source);
            if (answer.value().status != 200)
                return m_drive->failure(answer.value(), "rename `" + source + "` to `" + target + "`");
            return {};
        }

        Result<void> do_remove(std::string const& key) override
        {
            // The root cannot be deleted, so removing it counts as success without a request.
            if (key.empty())
                return {};
            auto answer = m_drive->call("DELETE", m_drive->item_url(key));
            if (answer.is_error())
                return answer.release_error();
            auto const status = answer.value().status;
            // An item that is already gone counts as removed, so deleting twice is no error.
            if (status != 204 && status != 200 && status != 404)
                return m_drive->failure(answer.value(), "delete `" + key + "`");
            return {};
        }

        // Deleting an item deletes what it holds.
        Result<void> do_remove_all(std::string const& key) override
        {
            if (!key.empty())
                return do_remove(key);
            // The root folder itself has to stay, so what the listing of it yields is removed
            // through do_remove instead.
            return remove_listed(do_list(key, {}), [this](std::string const& child) { return do_remove(child); });
        }

        // Creates each missing folder from the top; a folder that is already there is kept.
        Result<void> do_create_dir(std::string const& key) override
        {
            std::string parent;
            // Each slash ends one folder name, and a last part without a slash is not created.
            // "a/b/" first creates "a" in the root and then "b" in "a/"; an empty key, the parent
            // of a top-level item, sends nothing.
            for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
                auto const folder = key.substr(0, slash + 1);
                auto answer = m_drive->call("POST", m_drive->item_url(parent, ":/children"),
                    "{\"name\":" + json_quote(name_of(folder))
                        + ",\"folder\":{},\"@microsoft.graph.conflictBehavior\":\"fail\"}");
                if (answer.is_error())
                    return answer.release_error();
                auto const status = answer.value().status;
                // With the conflict behavior "fail" the service answers 409 for a name that is
                // taken, and neither replaces nor renames anything. Accepting 409 lets the walk go
                // on through folders that exist.
                if (status != 201 && status != 200 && status != 409)
                    return m_drive->failure(answer.value(), "create the folder `" + folder + "`");
                parent = folder;
            }
            return {};
        }

        Result<std::unique_ptr<Lister>> do_list(std::string const& key, ListOptions const& options) override
        {
            // The lister gets its own share of the client, so it stays usable after the service is
            // destroyed. No request is sent until the first page is read.
            return std::unique_ptr<Lister>(std::make_unique<OneDriveLister>(m_drive, key, options));
        }

    private:
        // A copy runs on the service; its monitor address tells when it is done (it needs no token).
        Result<void> await_copy(std::string const& monitor, std::string const& source, std::string const& target)
        {
            // Without a monitor address there is nothing to ask, and the accepted copy is taken as
            // done.
            if (monitor.empty())
                return {};
            // A steady clock keeps changes of the system time from shortening or stretching the
            // ten minutes. The limit is tested after an answer, so at least one is looked at.
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
            auto pause = std::chrono::milliseconds(100);
            while (true) {
                auto answer = send(HttpRequest { "GET", monitor, {}, {} }, "onedrive");
                if (answer.is_error())
                    return answer.release_error();
                auto const document = parse_json(answer.value().body);
                auto const status = document ? member_text(*document, "status") : std::string();
                // 303 means done whatever the body says, while 200 needs the status "completed". A
                // 200 with another status than "failed", like a 202, leads to another round.
                if (answer.value().status == 303 || answer.value().status == 200) {
                    if (status == "completed" || answer.value().status == 303)
                        return {};
                    if (status == "failed")
                        return Error { ErrorKind::Unexpected,
                            "onedrive: cannot copy `" + source + "` to `" + target + "`: the copy failed" };
                } else if (answer.value().status != 202) {
                    return m_drive->failure(answer.value(), "copy `" + source + "` to `" + target + "`");
                }
                if (std::chrono::steady_clock::now() > deadline)
                    return Error { ErrorKind::Unexpected,
                        "onedrive: cannot copy `" + source + "` to `" + target + "`: the copy did not finish" };
                std::this_thread::sleep_for(pause);
                // The wait doubles up to a ceiling, so short copies return soon and long ones
                // cause few requests: 100, 200, 400, 800, 1600 and then 2000 ms each time. The
                // calling thread is blocked meanwhile.
                pause = std::min(pause * 2, std::chrono::milliseconds(2000));
            }
        }

        std::shared_ptr<OneDrive const> m_drive;
    };

} // namespace

// Checks the settings without contacting the service, so a wrong token shows up with the first
// operation. The base address must not end with "/", because item_url appends "/me/drive/root"
// directly.
Result<std::unique_ptr<Service>> open_onedrive_service(Settings const& settings, std::string api_base)
{
    std::string prefix;
    if (auto const root = settings.find("root"); root != settings.end()) {
        auto key = normalize_path(root->second);
        if (key.is_error())
            return Error { ErrorKind::ConfigInvalid, "the onedrive service's `root`: " + key.error().message };
        prefix = key.release_value();
        // Prefix and key are joined without a separator, so the slash is required here: "data" and
        // "a.txt" would otherwise become "dataa.txt". An empty prefix stays empty and means the
        // drive's root.
        if (!prefix.empty() && !prefix.ends_with('/'))
            prefix.push_back('/');
    }
    auto const token = settings.find("access_token");
    // A missing token and an empty one are refused alike. The token is kept as given for the life
    // of the service.
    if (token == settings.end() || token->second.empty())
        return Error { ErrorKind::ConfigInvalid, "the onedrive service needs an `access_token`" };
    return std::unique_ptr<Service>(std::make_unique<OneDriveService>(
        std::make_shared<OneDrive const>(prefix, token->second, std::move(api_base))));
}

// Opens the service on the public Microsoft Graph address; the overload above takes another base.
Result<std::unique_ptr<Service>> open_onedrive_service(Settings const& settings)
{
    return open_onedrive_service(settings, "https://graph.microsoft.com/v1.0");
}

} // namespace platform::storage::remote
