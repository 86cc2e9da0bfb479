/*
 * Serves files of an Aliyun drive through its JSON API, which works on file ids rather than paths.
 * `AliyunDrive` holds the session and turns paths into ids; `AliyunDriveService` builds the
 * storage operations from such lookups followed by calls on the ids; `AliyunLister` walks folders
 * page by page. Service and listers share one `AliyunDrive`, so a token renewed for one serves the
 * others. API operations pass through `api`, which obtains a token and the drive id first, while
 * file contents travel by plain requests to addresses the API hands out.
 */
#include "remote/drives.hpp"
#include "remote/http.hpp"
#include "remote/json.hpp"
#include "remote/object_store.hpp"
#include "remote/paged_lister.hpp"

#include <platform/storage/path.hpp>

#include <chrono>
#include <deque>
#include <mutex>

namespace platform::storage::remote {

namespace {

    // The part size in bytes for uploads whose options give no positive `chunk`.
    constexpr std::uint64_t default_part = 10 * 1024 * 1024;

    // The size is read for files alone. A type other than "folder" or "file" gives `Unknown`,
    // which the callers here treat as not being a folder.
    Metadata file_metadata(JsonValue const& file)
    {
        Metadata metadata;
        auto const type = member_text(file, "type");
        metadata.mode = type == "folder" ? EntryMode::Folder : type == "file" ? EntryMode::File : EntryMode::Unknown;
        if (metadata.mode == EntryMode::File)
            metadata.content_length = member_count(file, "size");
        metadata.last_modified = parse_time(member_text(file, "updated_at"));
        return metadata;
    }

    // `prefix` is empty or ends in "/", so keys can be appended directly. `refresh_token` changes
    // while the service runs, as a renewal may replace it; the other fields keep their opening
    // values.
    struct DriveSettings {
        std::string prefix;
        std::string client_id;
        std::string client_secret;
        std::string refresh_token;
        std::string drive_type;
        std::string base;
    };

    // The account's session: an access token got with the refresh token (renewed when it runs out or is refused)
    // and the id of the drive in use.
    class AliyunDrive {
    public:
        explicit AliyunDrive(DriveSettings settings)
            : m_settings(std::move(settings))
        {
        }

        // Can be read without the mutex because the prefix does not change after construction.
        std::string const& prefix() const { return m_settings.prefix; }

        // Calls one operation of the API with a JSON body; the drive id is filled in as "drive_id" first.
        Result<JsonValue> api(std::string const& path, std::string const& members, std::string const& action)
        {
            // The second attempt exists for a token refused before its expected end: a 401 on the
            // first one leads to a forced renewal and the same request again. Other failures, and
            // a second 401, go back to the caller at once.
            for (int attempt = 0; attempt < 2; ++attempt) {
                auto session = ensure_session(attempt > 0);
                if (session.is_error())
                    return session.release_error();
                auto const [token, drive_id] = session.release_value();
                // `members` is the inside of a JSON object, without braces or a leading comma, and
                // its values must already be quoted. For drive `7` and the member `"limit":5` the
                // body becomes `{"drive_id":"7","limit":5}`; with no members the comma is left out
                // as well.
                HttpRequest request { "POST", m_settings.base + path,
                    { { "Authorization", "Bearer " + token }, { "Content-Type", "application/json" } },
                    "{\"drive_id\":" + json_quote(drive_id) + (members.empty() ? "" : "," + members) + "}" };
                auto answer = send(request, "aliyun-drive");
                if (answer.is_error())
                    return answer.release_error();
                auto const& response = answer.value();
                if (response.status == 401 && attempt == 0)
                    continue;
                auto document = parse_json(response.body);
                // A success whose body is not readable JSON still counts as success and yields a
                // default value, so callers that need a member have to check for it.
                if (response.status >= 200 && response.status < 300)
                    return document ? std::move(*document) : JsonValue {};
                return failure(response, document, action);
            }
            return Error { ErrorKind::Unexpected, "aliyun-drive: cannot " + action + ": the access token is refused" };
        }

        // The file at a service path; the root folder is the drive's "root".
        Result<JsonValue> file(std::string const& key)
        {
            auto const full = without_slash(m_settings.prefix + key);
            // The root is answered without a request, by a made-up folder entry with just the
            // members that callers read: the id and the type. This applies only when prefix and
            // key are both empty; with a prefix, the service root is an ordinary folder that may
            // be missing.
            if (full.empty()) {
                json::Map root;
                root.insert_or_assign("file_id", JsonValue("root"));
                root.insert_or_assign("type", JsonValue("folder"));
                return root;
            }
            auto found = api("/adrive/v1.0/openFile/get_by_path", "\"file_path\":" + json_quote("/" + full),
                "stat `" + entry_path(key) + "`");
            // Replaces the API's message with the common one for the key; the kind stays
            // `NotFound`, which `remove_existing` and the lister rely on.
            if (found.is_error() && found.error().kind == ErrorKind::NotFound)
                return not_found(key);
            return found;
        }

    private:
        struct Session {
            std::string token;
            std::string drive_id;
        };

        // Returns a usable token and drive id, fetching what is missing or out of date. `renew`
        // forces a new token even if the current one has time left. The result is a copy, so the
        // caller can send its request after the lock is released.
        Result<Session> ensure_session(bool renew)
        {
            // Held across the requests below, so that concurrent callers wait for one renewal
            // instead of spending the same refresh token twice.
            std::lock_guard lock(m_mutex);
            auto const now = std::chrono::steady_clock::now();
            if (renew || m_token.empty() || now >= m_expires) {
                HttpRequest request { "POST", m_settings.base + "/oauth/access_token",
                    { { "Content-Type", "application/json" } },
                    "{\"client_id\":" + json_quote(m_settings.client_id) + ",\"client_secret\":"
                        + json_quote(m_settings.client_secret) + ",\"grant_type\":\"refresh_token\",\"refresh_token\":"
                        + json_quote(m_settings.refresh_token) + "}" };
                auto answer = send(request, "aliyun-drive");
                if (answer.is_error())
                    return answer.release_error();
                auto const document = parse_json(answer.value().body);
                // Checked before any member is assigned, so a failed renewal leaves the earlier
                // token, expiry time and refresh token in place.
                if (answer.value().status != 200 || !document || member_text(*document, "access_token").empty())
                    return failure(answer.value(), document, "renew the access token");
                m_token = member_text(*document, "access_token");
                // The service hands out a new refresh token with each access token.
                if (auto const renewed = member_text(*document, "refresh_token"); !renewed.empty())
                    m_settings.refresh_token = renewed;
                auto const lifetime = member_count(*document, "expires_in").value_or(7200);
                // Renewal comes a minute early so that a token does not run out on the way: 7200
                // seconds count as 7140. Lifetimes of 60 seconds or less are used whole, since the
                // subtraction would leave nothing or wrap around. The time is counted from before
                // the request, which errs on the early side.
                m_expires = now + std::chrono::seconds(lifetime > 60 ? lifetime - 60 : lifetime);
            }
            // Looked up once and then kept, also across token renewals. If this step fails, the
            // new token stays, and the next call tries just the lookup again.
            if (m_drive_id.empty()) {
                HttpRequest request { "POST", m_settings.base + "/adrive/v1.0/user/getDriveInfo",
                    { { "Authorization", "Bearer " + m_token }, { "Content-Type", "application/json" } }, "{}" };
                auto answer = send(request, "aliyun-drive");
                if (answer.is_error())
                    return answer.release_error();
                auto const document = parse_json(answer.value().body);
                if (answer.value().status != 200 || !document)
                    return failure(answer.value(), document, "read the drive information");
                // The setting selects a member of the answer: `resource` reads
                // `resource_drive_id`, and an empty setting reads `default_drive_id`.
                auto const type = m_settings.drive_type.empty() ? std::string("default") : m_settings.drive_type;
                m_drive_id = member_text(*document, type + "_drive_id");
                if (m_drive_id.empty())
                    return Error { ErrorKind::ConfigInvalid, "aliyun-drive: the account has no " + type + " drive" };
            }
            return Session { m_token, m_drive_id };
        }

        // Builds an error from an answer that came back but is not usable. The API's own code and
        // message are put in when the body has them; the HTTP status is there in either case.
        static Error failure(
            HttpResponse const& response, std::optional<JsonValue> const& document, std::string const& action)
        {
            auto text = "aliyun-drive: cannot " + action + ": ";
            if (document && !member_text(*document, "code").empty())
                text += member_text(*document, "code") + " (" + member_text(*document, "message") + "), ";
            text += "HTTP status " + std::to_string(response.status);
            // Either sign is enough, a 404 status or a code beginning with "NotFound", because
            // callers decide by this kind whether an absent file is an error.
            bool const missing
                = response.status == 404 || (document && member_text(*document, "code").starts_with("NotFound"));
            return Error { missing ? ErrorKind::NotFound : ErrorKind::Unexpected, std::move(text) };
        }

        DriveSettings m_settings;
        // Guards the token, its expiry time, the drive id and the refresh token inside
        // `m_settings`.
        std::mutex m_mutex;
        std::string m_token;
        std::chrono::steady_clock::time_point m_expires {};
        std::string m_drive_id;
    };

    // Lists a folder breadth first, one API page per `read_page` call at most. `m_folders` queues
    // folders still to be read, and `m_current` with `m_marker` remembers the place within the
    // folder being read.
    class AliyunLister final : public PagedLister {
    public:
        AliyunLister(std::shared_ptr<AliyunDrive> drive, std::string key, ListOptions options)
            : m_drive(std::move(drive))
            , m_key(std::move(key))
            , m_options(options)
        {
        }

    private:
        struct Folder {
            std::string path;
            std::string file_id;
        };

        Result<void> read_page() override
        {
            // The first call resolves the listed key itself. A missing key or one that is not a
            // folder ends the listing with no entries and no error, while other lookup failures
            // are passed on.
            if (!m_started) {
                m_started = true;
                auto self = m_drive->file(m_key);
                if (self.is_error()) {
                    m_done = true;
                    return self.error().kind == ErrorKind::NotFound ? Result<void>()
                                                                    : Result<void>(self.release_error());
                }
                auto metadata = file_metadata(self.value());
                if (metadata.mode != EntryMode::Folder) {
                    m_done = true;
                    return {};
                }
                // The listed folder is its own first entry, ahead of its contents.
                m_pending.push_back(Entry { entry_path(m_key), metadata });
                m_folders.push_back(Folder { m_key, member_text(self.value(), "file_id") });
            }
            // Between folders the next one is taken from the queue, and an empty queue ends the
            // listing. The marker must be cleared, since it belongs to the folder just finished.
            if (!m_in_folder) {
                if (m_folders.empty()) {
                    m_done = true;
                    return {};
                }
                m_current = std::move(m_folders.front());
                m_folders.pop_front();
                m_marker.clear();
                m_in_folder = true;
            }
            std::string members = "\"parent_file_id\":" + json_quote(m_current.file_id);
            // The limit sets the size of a page, not of the whole listing: later pages are still
            // fetched.
            if (m_options.limit && *m_options.limit > 0)
                members += ",\"limit\":" + std::to_string(*m_options.limit);
            if (!m_marker.empty())
                members += ",\"marker\":" + json_quote(m_marker);
            auto page
                = m_drive->api("/adrive/v1.0/openFile/list", members, "list `" + entry_path(m_current.path) + "`");
            // The folder and marker are left as they are on failure, so another call would ask for
            // the same page again.
            if (page.is_error())
                return page.release_error();
            if (auto const* items = json::member(page.value(), "items"); items && items->is_array()) {
                for (auto const& item : items->as_array()) {
                    auto metadata = file_metadata(item);
                    // The folder's path is empty or ends in "/", so the name is simply appended:
                    // `a/` and `b` give `a/b`, and a folder then gets its slash to become `a/b/`.
                    auto path = m_current.path + member_text(item, "name");
                    if (metadata.mode == EntryMode::Folder) {
                        path += "/";
                        // In a flat listing nothing is queued here, so the walk ends after the
                        // last page of the first folder.
                        if (m_options.recursive)
                            m_folders.push_back(Folder { path, member_text(item, "file_id") });
                    }
                    m_pending.push_back(Entry { std::move(path), std::move(metadata) });
                }
            }
            // An empty marker means the folder has no further page; the next call then moves on to
            // the queue.
            m_marker = member_text(page.value(), "next_marker");
            m_in_folder = !m_marker.empty();
            return {};
        }

        std::shared_ptr<AliyunDrive> m_drive;
        std::string m_key;
        ListOptions m_options;
        std::deque<Folder> m_folders;
        Folder m_current;
        std::string m_marker;
        bool m_in_folder { false };
        bool m_started { false };
    };

    class AliyunDriveService final : public Service {
    public:
        explicit AliyunDriveService(std::shared_ptr<AliyunDrive> drive)
            : m_drive(std::move(drive))
        {
        }

        std::string_view scheme() const override { return "aliyun-drive"; }

    protected:
        Result<Metadata> do_stat(std::string const& key) override
        {
            auto file = m_drive->file(key);
            if (file.is_error())
                return file.release_error();
            auto metadata = file_metadata(file.value());
            // The API finds an entry with or without the closing slash, so the slash is checked
            // here: `a/` must be a folder and `a` must not be one. The root key is empty and
            // exempt.
            if (!key.empty() && key.ends_with('/') != (metadata.mode == EntryMode::Folder))
                return not_found(key);
            return metadata;
        }

        Result<std::string> do_read(std::string const& key) override
        {
            auto file = m_drive->file(key);
            if (file.is_error())
                return file.release_error();
            // Reading takes three steps: path to id, id to a download address, then a plain GET of
            // that address, which carries no token.
            auto link = m_drive->api("/adrive/v1.0/openFile/getDownloadUrl",
                "\"file_id\":" + json_quote(member_text(file.value(), "file_id")), "read `" + key + "`");
            if (link.is_error())
                return link.release_error();
            auto fetched = send(HttpRequest { "GET", member_text(link.value(), "url"), {}, {} }, "aliyun-drive");
            if (fetched.is_error())
                return fetched.release_error();
            if (fetched.value().status != 200)
                return Error { ErrorKind::Unexpected,
                    "aliyun-drive: cannot read `" + key + "`: HTTP status " + std::to_string(fetched.value().status) };
            return std::move(fetched.value().body);
        }

        Result<void> do_write(std::string const& key, std::string_view bytes, WriteOptions const& options) override
        {
            if (options.append)
                return Error { ErrorKind::Unsupported,
                    "aliyun-drive: cannot append to `" + key + "`: the service does not append to files" };
            // Missing parent folders are created first, and an entry already at the key is removed
            // before the new file is created under that name.
            auto parent = folder_id(parent_of(key));
            if (parent.is_error())
                return parent.release_error();
            if (auto cleared = remove_existing(key); cleared.is_error())
                return cleared;
            auto const part_size = options.chunk && *options.chunk > 0 ? *options.chunk : default_part;
            // Rounds up so that a shorter last part is counted: 25 MiB in parts of 10 MiB gives 3,
            // of 10, 10 and 5 MiB. An empty file still gets one part, which is sent with an empty
            // body.
            auto const parts = bytes.empty() ? std::uint64_t { 1 } : (bytes.size() + part_size - 1) / part_size;
            std::string part_list;
            for (std::uint64_t i = 1; i <= parts; ++i)
                part_list += (i == 1 ? "" : ",") + std::string("{\"part_number\":") + std::to_string(i) + "}";
            auto created = m_drive->api("/adrive/v1.0/openFile/create",
                "\"parent_file_id\":" + json_quote(parent.value()) + ",\"name\":" + json_quote(name_of(key))
                    + ",\"type\":\"file\",\"check_name_mode\":\"refuse\",\"size\":" + std::to_string(bytes.size())
                    + ",\"part_info_list\":[" + part_list + "]",
                "write `" + key + "`");
            if (created.is_error())
                return created.release_error();
            auto const* infos = json::member(created.value(), "part_info_list");
            // The count must match exactly, because the loop below takes one address per part by
            // index.
            if (!infos || !infos->is_array() || infos->as_array().size() != parts)
                return Error { ErrorKind::Unexpected, "aliyun-drive: cannot write `" + key + "`: no upload addresses" };
            for (std::uint64_t i = 0; i < parts; ++i) {
                // `substr` cuts the last piece at the end of the data, so it may be shorter than
                // the part size.
                auto const piece = bytes.substr(std::min<std::uint64_t>(i * part_size, bytes.size()), part_size);
                // The upload addresses are signed by the service; the request carries no token and no type.
                auto sent = send(
                    HttpRequest { "PUT", member_text(infos->as_array()[i], "upload_url"), {}, std::string(piece) },
                    "aliyun-drive");
                if (sent.is_error())
                    return sent.release_error();
                if (sent.value().status != 200)
                    return Error { ErrorKind::Unexpected,
                        "aliyun-drive: cannot write `" + key + "`: part " + std::to_string(i + 1) + " got HTTP status "
                            + std::to_string(sent.value().status) };
            }
            // The parts become a file only with this call, which names both the file and the
            // upload from the create answer.
            auto completed = m_drive->api("/adrive/v1.0/openFile/complete",
                "\"file_id\":" + json_quote(member_text(created.value(), "file_id"))
                    + ",\"upload_id\":" + json_quote(member_text(created.value(), "upload_id")),
                "write `" + key + "`");
            if (completed.is_error())
                return completed.release_error();
            return {};
        }

        Result<void> do_copy(std::string const& source, std::string const& target) override
        {
            auto fields = transfer_fields(source, target);
            if (fields.is_error())
                return fields.release_error();
            // The API copies into a folder under the source's name, and that name may be taken
            // there. `auto_rename` lets the copy go through under another name, which the update
            // below then corrects.
            auto copied = m_drive->api("/adrive/v1.0/openFile/copy", fields.value() + ",\"auto_rename\":true",
                "copy `" + source + "` to `" + target + "`");
            if (copied.is_error())
                return copied.release_error();
            // Copying `a/x` to `b/x` is done at this point, as the target was cleared beforehand.
            // Copying `a/x` to `a/y` or `b/y` still needs the new name.
            if (name_of(source) == name_of(target) && parent_of(source) != parent_of(target))
                return {};
            auto renamed = m_drive->api("/adrive/v1.0/openFile/update",
                "\"file_id\":" + json_quote(member_text(copied.value(), "file_id"))
                    + ",\"name\":" + json_quote(name_of(target)) + ",\"check_name_mode\":\"refuse\"",
                "copy `" + source + "` to `" + target + "`");
            if (renamed.is_error())
                return renamed.release_error();
            return {};
        }

        Result<void> do_rename(std::string const& source, std::string const& target) override
        {
            auto fields = transfer_fields(source, target);
            if (fields.is_error())
                return fields.release_error();
            // Unlike copying, one call changes both the folder and the name.
            auto moved = m_drive->api("/adrive/v1.0/openFile/move",
                fields.value() + ",\"new_name\":" + json_quote(name_of(target)) + ",\"check_name_mode\":\"refuse\"",
                "rename `" + source + "` to `" + target + "`");
            if (moved.is_error())
                return moved.release_error();
            return {};
        }

        Result<void> do_remove(std::string const& key) override
        {
            // The service root itself is not deleted; the request succeeds without doing anything.
            if (key.empty())
                return {};
            return remove_existing(key);
        }

        Result<void> do_remove_all(std::string const& key) override
        {
            // Deleting a folder's id takes its contents along, so a single call does. For the
            // root, the entries of a flat listing are removed instead and the root folder stays.
            if (!key.empty())
                return remove_existing(key);
            return remove_listed(do_list(key, {}), [this](std::string const& child) { return remove_existing(child); });
        }

        Result<void> do_create_dir(std::string const& key) override
        {
            // Creating the path is a side effect of asking for its id, so the id itself is
            // dropped.
            auto created = folder_id(key);
            if (created.is_error())
                return created.release_error();
            return {};
        }

        Result<std::unique_ptr<Lister>> do_list(std::string const& key, ListOptions const& options) override
        {
            return std::unique_ptr<Lister>(std::make_unique<AliyunLister>(m_drive, key, options));
        }

    private:
        // The id of a folder (below the service root), each missing folder on the way created; a folder that is
        // already there is kept.
        // The request fields that name `source`'s file and `target`'s folder as the place to move or copy it to,
        // once whatever stands at `target` is removed.
        Result<std::string> transfer_fields(std::string const& source, std::string const& target)
        {
            // The source is looked up before anything changes: if it is missing, no folder is
            // created and the target is left alone.
            auto file = m_drive->file(source);
            if (file.is_error())
                return file.release_error();
            auto parent = folder_id(parent_of(target));
            if (parent.is_error())
                return parent.release_error();
            if (auto cleared = remove_existing(target); cleared.is_error())
                return cleared.release_error();
            return "\"file_id\":" + json_quote(member_text(file.value(), "file_id"))
                + ",\"to_parent_file_id\":" + json_quote(parent.value());
        }

        // Walks the full path slash by slash, using the id from one step as the parent of the
        // next. With prefix `p/` and key `a/b/` it handles `p/`, `p/a/` and `p/a/b/`; text after
        // the last slash is ignored, and an empty path gives "root".
        Result<std::string> folder_id(std::string const& key)
        {
            std::string id = "root";
            auto const full = m_drive->prefix() + key;
            for (auto slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
                auto const folder = full.substr(0, slash + 1);
                auto created = m_drive->api("/adrive/v1.0/openFile/create",
                    "\"parent_file_id\":" + json_quote(id) + ",\"name\":" + json_quote(name_of(folder))
                        + ",\"type\":\"folder\",\"check_name_mode\":\"refuse\"",
                    "create the folder `" + folder + "`");
                if (created.is_error())
                    return created.release_error();
                id = member_text(created.value(), "file_id");
            }
            return id;
        }

        // Makes sure nothing stands at the key. An entry that is already gone counts as success,
        // both at the lookup and when it disappears before the delete.
        Result<void> remove_existing(std::string const& key)
        {
            auto file = m_drive->file(key);
            if (file.is_error())
                return file.error().kind == ErrorKind::NotFound ? Result<void>() : Result<void>(file.release_error());
            auto deleted = m_drive->api("/adrive/v1.0/openFile/delete",
                "\"file_id\":" + json_quote(member_text(file.value(), "file_id")), "delete `" + key + "`");
            if (deleted.is_error() && deleted.error().kind != ErrorKind::NotFound)
                return deleted.release_error();
            return {};
        }

        std::shared_ptr<AliyunDrive> m_drive;
    };

    std::string setting(Settings const& settings, std::string_view name)
    {
        auto const found = settings.find(name);
        return found == settings.end() ? std::string() : found->second;
    }

} // namespace

// Checks the settings without contacting the service, so a wrong secret shows up at the first
// operation, not here. `api_base` is put directly before paths that begin with "/", so it must not
// end with one.
Result<std::unique_ptr<Service>> open_aliyun_drive_service(Settings const& settings, std::string api_base)
{
    DriveSettings drive;
    if (auto const root = settings.find("root"); root != settings.end()) {
        auto key = normalize_path(root->second);
        if (key.is_error())
            return Error { ErrorKind::ConfigInvalid, "the aliyun-drive service's `root`: " + key.error().message };
        drive.prefix = key.release_value();
        // Keys are appended to the prefix as they are, and `folder_id` creates folders only up to
        // a slash, so the root needs its closing one.
        if (!drive.prefix.empty() && !drive.prefix.ends_with('/'))
            drive.prefix.push_back('/');
    }
    drive.client_id = setting(settings, "client_id");
    drive.client_secret = setting(settings, "client_secret");
    drive.refresh_token = setting(settings, "refresh_token");
    drive.drive_type = setting(settings, "drive_type");
    drive.base = std::move(api_base);
    for (auto const* name : { "client_id", "client_secret", "refresh_token" }) {
        if (setting(settings, name).empty())
            return Error { ErrorKind::ConfigInvalid, std::string("the aliyun-drive service needs a `") + name + "`" };
    }
    // An empty type is allowed and later read as `default`. Other values are refused here because
    // the type becomes part of a member name in the drive lookup.
    if (!drive.drive_type.empty() && drive.drive_type != "default" && drive.drive_type != "resource"
        && drive.drive_type != "backup")
        return Error { ErrorKind::ConfigInvalid,
            "the aliyun-drive service's `drive_type` `" + drive.drive_type + "` is none of default, resource, backup" };
    return std::unique_ptr<Service>(
        std::make_unique<AliyunDriveService>(std::make_shared<AliyunDrive>(std::move(drive))));
}

Result<std::unique_ptr<Service>> open_aliyun_drive_service(Settings const& settings)
{
    return open_aliyun_drive_service(settings, "https://openapi.alipan.com");
}

} // namespace platform::storage::remote
