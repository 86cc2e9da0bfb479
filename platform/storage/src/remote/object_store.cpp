/*
 * Serves files and folders out of S3-style bucket services. An opener turns settings into a
 * config, and the service built from it maps operations to signed requests for full keys, that is,
 * the root prefix plus the service path. Requests go through one shared, constant bucket object
 * that dates, signs and sends them; the callers then turn status and XML body into results or
 * errors. Listings share that bucket, so they can outlive the service, and read page after page by
 * marker. A folder is a key ending in "/" or is inferred from the keys below it.
 */
#include "remote/object_store.hpp"

#include "remote/crypto.hpp"
#include "remote/http.hpp"
#include "remote/paged_lister.hpp"
#include "remote/signing.hpp"
#include "remote/xml_walk.hpp"

#include <platform/base/text/base64.hpp>
#include <platform/storage/path.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <deque>
#include <set>

namespace platform::storage::remote {

namespace {

    using Clock = std::chrono::system_clock;

    // Takes the service path and not the full key, so the configured root prefix stays out of the
    // text.
    Error not_found(std::string const& key)
    {
        return Error { ErrorKind::NotFound, "`" + entry_path(key) + "` is not found" };
    }

    // The sub-resources the header signatures cover.
    constexpr std::array<std::string_view, 6> signed_subresources {
        "append",
        "delete",
        "partNumber",
        "position",
        "uploadId",
        "uploads",
    };

    // One Contents element of a listing. The key is the full one, root prefix included; size and
    // time stay empty when the answer lacks them or they cannot be parsed.
    struct ListedObject {
        std::string key;
        std::optional<std::uint64_t> size;
        std::optional<Instant> last_modified;
    };

    // One parsed page. The prefixes are the folders the service folded at the delimiter. While
    // truncated is set, next_marker is what the following request has to send.
    struct ListPage {
        std::vector<ListedObject> objects;
        std::vector<std::string> prefixes;
        bool truncated { false };
        std::string next_marker;
    };

    // Takes digits only: "1024" is read, while an empty text, "+5" or "5 " gives none, so XML text
    // is trimmed before it comes here.
    std::optional<std::uint64_t> parse_size(std::string_view text)
    {
        std::uint64_t value = 0;
        if (text.empty())
            return std::nullopt;
        for (char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return value;
    }

    // The parts of a bucket service shared by the service and its listings.
    class Bucket {
    public:
        explicit Bucket(ObjectStoreConfig config)
            : m_config(std::move(config))
        {
            auto const split = split_url(m_config.endpoint);
            m_scheme_part = split.origin.substr(0, split.origin.size() - split.host.size());
            // Path style keeps the endpoint's host and names the bucket in the path; otherwise
            // "host" becomes "bucket.host". The same text is signed and put into the URL, so the
            // two agree.
            m_host = m_config.path_style ? split.host : m_config.bucket + "." + split.host;
        }

        ObjectStoreConfig const& config() const { return m_config; }

        // The full key of a service path.
        std::string full(std::string const& key) const { return m_config.prefix + key; }

        // Sends one request for an object key (the empty key is the bucket), signed as the service wants.
        Result<HttpResponse> call(std::string const& method, std::string const& full_key, HeaderList query,
            HeaderList headers, std::string body = {}) const
        {
            // One input feeds both the signature and the URL. A change made to only one of them
            // would make the service reject the request.
            SigningInput input;
            input.method = method;
            input.host = m_host;
            // The key "a b/c" gives "/bucket/a%20b/c" in path style and "/a%20b/c" otherwise.
            // Slashes stay, as they separate the key's parts.
            input.path = (m_config.path_style ? "/" + uri_encode(m_config.bucket) : std::string()) + "/"
                + uri_encode(full_key, true);
            input.query = std::move(query);
            // A configured clock replaces the system one, which makes signatures repeatable. This
            // one reading serves the date header and the QSign period alike.
            auto const now = m_config.clock ? m_config.clock() : Clock::now();
            // The date has to be among the headers before signing, since the V4 and header signers
            // are given no other one.
            switch (m_config.signature) {
            case SignatureKind::AwsV4:
                // An empty body is hashed as well, so requests without a body carry this header
                // too.
                headers.emplace_back("x-amz-content-sha256", to_hex(sha256(body)));
                headers.emplace_back("x-amz-date", amz_date(now));
                break;
            case SignatureKind::OssHeader:
            case SignatureKind::ObsHeader:
            case SignatureKind::QSign:
                headers.emplace_back("Date", http_date(now));
                break;
            }
            input.headers = std::move(headers);
            std::string authorization;
            switch (m_config.signature) {
            case SignatureKind::AwsV4:
                // The region falls back here as well, because a config given straight to
                // make_object_store has not passed through open_s3_service.
                authorization = v4_authorization(input,
                    V4Credentials { m_config.access_key_id, m_config.secret,
                        m_config.region.empty() ? "us-east-1" : m_config.region, "s3" });
                break;
            case SignatureKind::OssHeader:
            case SignatureKind::ObsHeader: {
                // Both kinds sign a text that names the bucket and the unencoded key, whatever the
                // URL style. They differ here only in the leading word: "OSS id:signature" or "OBS
                // id:signature".
                auto const text = header_string_to_sign(input, m_config.header_prefix, resource(full_key, input.query));
                authorization = (m_config.signature == SignatureKind::OssHeader ? "OSS " : "OBS ")
                    + m_config.access_key_id + ":" + header_signature(m_config.secret, text);
                break;
            }
            case SignatureKind::QSign: {
                // The signature holds from now for 3600 seconds. The signed path is the unencoded
                // key after a "/", without the bucket even in path style.
                auto const start = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
                authorization
                    = q_sign(input, "/" + full_key, m_config.access_key_id, m_config.secret, start, start + 3600)
                          .authorization;
                break;
            }
            }

            HttpRequest request;
            request.method = method;
            request.url = m_scheme_part + m_host + input.path;
            std::string separator = "?";
            for (auto const& [name, value] : input.query) {
                // An empty value leaves a bare name: append with "" and position with "5" give
                // "?append&position=5". Encoding happens here, so callers pass raw names and
                // values.
                request.url += separator + uri_encode(name) + (value.empty() ? "" : "=" + uri_encode(value));
                separator = "&";
            }
            request.headers = std::move(input.headers);
            // Added after signing, as the signature cannot cover itself.
            request.headers.emplace_back("Authorization", authorization);
            request.body = std::move(body);
            return send(request, m_config.scheme);
        }

        // A GET URL of an object key authorized by query parameters alone until `expires` from now.
        Result<std::string> presigned_get(std::string const& full_key, std::chrono::seconds expires) const
        {
            // No request is made here, so missing credentials would otherwise show only when the
            // URL is opened.
            if (m_config.access_key_id.empty() || m_config.secret.empty())
                return Error { ErrorKind::Unsupported,
                    m_config.scheme + ": cannot presign `" + full_key + "` without credentials" };
            // No headers are given to the signer, because whoever opens the URL cannot be expected
            // to send particular ones.
            SigningInput input;
            input.method = "GET";
            input.host = m_host;
            input.path = (m_config.path_style ? "/" + uri_encode(m_config.bucket) : std::string()) + "/"
                + uri_encode(full_key, true);
            auto const now = m_config.clock ? m_config.clock() : Clock::now();
            auto const start = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
            // An absolute time in Unix seconds: a lifetime of 600 from 1000 ends at 1600. V4 is
            // given the lifetime itself, the other kinds this end.
            auto const end = start + expires.count();
            HeaderList query;
            switch (m_config.signature) {
            case SignatureKind::AwsV4:
                query = v4_presigned_query(input,
                    V4Credentials { m_config.access_key_id, m_config.secret,
                        m_config.region.empty() ? "us-east-1" : m_config.region, "s3" },
                    amz_date(now), expires.count());
                break;
            case SignatureKind::OssHeader:
            case SignatureKind::ObsHeader: {
                // The signed text covers the end time, so the Expires parameter below has to carry
                // the same number.
                auto const signature = header_signature(
                    m_config.secret, query_string_to_sign("GET", end, "/" + m_config.bucket + "/" + full_key));
                query.emplace_back(m_config.signature == SignatureKind::OssHeader ? "OSSAccessKeyId" : "AccessKeyId",
                    m_config.access_key_id);
                query.emplace_back("Expires", std::to_string(end));
                query.emplace_back("Signature", signature);
                break;
            }
            case SignatureKind::QSign: {
                // The authorization's own "name=value&..." pairs become the query parameters.
                auto const authorization
                    = q_sign(input, "/" + full_key, m_config.access_key_id, m_config.secret, start, end).authorization;
                // Cuts one pair off the front per turn: "a=1&b" gives a with "1", then b with an
                // empty value. No "&" follows the last pair, so the cut is capped at what is left.
                std::string_view rest = authorization;
                while (!rest.empty()) {
                    auto const pair = rest.substr(0, rest.find('&'));
                    auto const equals = pair.find('=');
                    query.emplace_back(std::string(pair.substr(0, equals)),
                        equals == std::string_view::npos ? std::string() : std::string(pair.substr(equals + 1)));
                    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
                }
                break;
            }
            }
            auto url = m_scheme_part + m_host + input.path;
            char separator = '?';
            for (auto const& [name, value] : query) {
                // Unlike in call, an empty value keeps its "=" here.
                url += separator + uri_encode(name) + "=" + uri_encode(value);
                separator = '&';
            }
            return url;
        }

        // The display text of a failed answer: the service's error code and message when it sent them.
        Error failure(HttpResponse const& response, std::string const& action) const
        {
            // Both stay empty when the body holds no error document, as with the answer to a HEAD.
            // The parser's own complaint is dropped, since the status can still be reported.
            std::string code;
            std::string message;
            (void)walk_xml(response.body, [&](XmlStep step, auto const& path, std::string_view text) {
                // Only text directly inside the root Error element counts; a Code nested deeper is
                // ignored.
                if (step != XmlStep::Text || path.size() != 2 || path[0] != "Error")
                    return;
                if (path[1] == "Code")
                    code = text;
                else if (path[1] == "Message")
                    message = text;
            });
            auto text = m_config.scheme + ": cannot " + action + ": ";
            if (code.empty())
                text += "the service answered HTTP status " + std::to_string(response.status);
            else
                text += code + (message.empty() ? "" : " (" + message + ")") + ", HTTP status "
                    + std::to_string(response.status);
            // Only 404 becomes NotFound, so callers can tell a missing object from other failures.
            auto const kind = response.status == 404 ? ErrorKind::NotFound : ErrorKind::Unexpected;
            return Error { kind, std::move(text) };
        }

        // One page of the keys under `full_prefix`, folders folded at "/" unless `recursive`.
        Result<ListPage> list_page(std::string const& full_prefix, std::string const& marker, bool recursive,
            std::optional<std::size_t> limit) const
        {
            // Without the delimiter, keys of any depth come back. With it, a listing of "a/" gets
            // "a/b/" once in place of "a/b/c.txt" and its neighbours.
            HeaderList query { { "prefix", full_prefix } };
            if (!recursive)
                query.emplace_back("delimiter", "/");
            if (!marker.empty())
                query.emplace_back("marker", marker);
            // A limit of 0 counts as none, and the service then chooses the page size.
            if (limit && *limit > 0)
                query.emplace_back("max-keys", std::to_string(*limit));
            auto answer = call("GET", "", std::move(query), {});
            if (answer.is_error())
                return answer.release_error();
            auto const& response = answer.value();
            if (response.status != 200)
                return failure(response, "list `" + full_prefix + "`");
            ListPage page;
            // Keys, prefixes and markers are read as written: spaces at their ends belong to them.
            auto const malformed = walk_xml(
                response.body,
                [&](XmlStep step, auto const& path, std::string_view text) {
                    if (path.size() < 2 || path[0] != "ListBucketResult")
                        return;
                    // The object is added when its element opens, so the texts that follow can
                    // fill the last one in whatever order they come.
                    if (step == XmlStep::Open && path.size() == 2 && path[1] == "Contents")
                        page.objects.emplace_back();
                    if (step != XmlStep::Text)
                        return;
                    // This walk keeps white space for the sake of keys, so values of a fixed form
                    // have to be trimmed one by one.
                    if (path.size() == 2 && path[1] == "IsTruncated")
                        page.truncated = xml_trim(text) == "true";
                    else if (path.size() == 2 && path[1] == "NextMarker")
                        page.next_marker = text;
                    else if (path.size() == 3 && path[1] == "CommonPrefixes" && path[2] == "Prefix")
                        page.prefixes.emplace_back(text);
                    else if (path.size() == 3 && path[1] == "Contents" && !page.objects.empty()) {
                        auto& object = page.objects.back();
                        if (path[2] == "Key")
                            object.key = text;
                        else if (path[2] == "Size")
                            object.size = parse_size(xml_trim(text));
                        else if (path[2] == "LastModified")
                            object.last_modified = parse_time(xml_trim(text));
                    }
                },
                XmlText::AsWritten);
            if (malformed)
                return Error { ErrorKind::Unexpected, m_config.scheme + ": cannot read the listing: " + *malformed };
            // A truncated answer may come without a next marker. The last key or the last folded
            // prefix then serves, whichever sorts later: of "a/x.txt" and "a/z/" it is "a/z/". The
            // smaller one would bring entries back that were already listed.
            if (page.truncated && page.next_marker.empty()) {
                if (!page.objects.empty())
                    page.next_marker = page.objects.back().key;
                if (!page.prefixes.empty())
                    page.next_marker = std::max(page.next_marker, page.prefixes.back());
            }
            return page;
        }

    private:
        // The resource a header signature covers: "/bucket/key" and the signed sub-resources in name order.
        std::string resource(std::string const& full_key, HeaderList const& query) const
        {
            // The bucket is named even when the URL carries it in the host, and the key is not
            // encoded.
            std::string text = "/" + m_config.bucket + "/" + full_key;
            HeaderList subresources;
            for (auto const& pair : query) {
                // Other parameters, such as a listing's prefix and marker, stay out of the signed
                // text.
                if (std::ranges::find(signed_subresources, pair.first) != signed_subresources.end())
                    subresources.push_back(pair);
            }
            // The signed order must not depend on the caller's: uploadId=7 and partNumber=2 become
            // "?partNumber=2&uploadId=7". Values are left unencoded here, unlike in the URL.
            std::ranges::sort(subresources);
            char separator = '?';
            for (auto const& [name, value] : subresources) {
                text += separator + name + (value.empty() ? "" : "=" + value);
                separator = '&';
            }
            return text;
        }

        // Set by the constructor and only read afterwards, which lets the service and its listings
        // share one bucket.
        ObjectStoreConfig m_config;
        std::string m_scheme_part;
        std::string m_host;
    };

    // A listing read page by page as its entries are taken.
    class BucketLister final : public PagedLister {
    public:
        BucketLister(std::shared_ptr<Bucket const> bucket, std::string key, ListOptions options)
            : m_bucket(std::move(bucket))
            , m_key(std::move(key))
            , m_options(options)
        {
        }

    private:
        // Fetches one page and queues its entries in the base class's m_pending, then moves the
        // marker on and sets m_done. The root prefix is cut off here, so entries carry service
        // paths. A failed request changes nothing, so the same page can be asked for again.
        Result<void> read_page() override
        {
            auto const& prefix = m_bucket->config().prefix;
            auto const full_prefix = m_bucket->full(m_key);
            auto page = m_bucket->list_page(full_prefix, m_marker, m_options.recursive, m_options.limit);
            if (page.is_error())
                return page.release_error();
            auto& listed = page.value();
            std::vector<Entry> entries;
            // The listed folder itself is reported once, ahead of its contents.
            if (!m_started) {
                m_started = true;
                // A folder that holds nothing, not even its own marker, does not exist.
                if (!m_key.empty() && listed.objects.empty() && listed.prefixes.empty()) {
                    // The listing ends with no entries and no error. The top is exempt and lists
                    // itself even when the bucket is empty.
                    m_done = true;
                    return {};
                }
                Metadata self;
                self.mode = EntryMode::Folder;
                // The folder's own marker object, if it is on this page, supplies the time;
                // otherwise the time stays empty.
                for (auto const& object : listed.objects) {
                    if (object.key == full_prefix)
                        self.last_modified = object.last_modified;
                }
                // Goes straight into the queue and not into entries, so the sort below cannot move
                // it from the front.
                m_pending.push_back(Entry { entry_path(m_key), self });
                m_folders.insert(m_key);
            }
            for (auto const& object : listed.objects) {
                // The folder's own marker was dealt with above. A key outside the root prefix is
                // skipped, as cutting the prefix's length off it would give a false path.
                if (object.key == full_prefix || !object.key.starts_with(prefix))
                    continue;
                auto const relative = object.key.substr(prefix.size());
                add_parents(relative, entries);
                if (relative.ends_with('/')) {
                    // A key ending in "/" is a folder marker. Insert succeeds only for a folder
                    // not reported before, on this page or an earlier one.
                    if (m_folders.insert(relative).second) {
                        Metadata folder;
                        folder.mode = EntryMode::Folder;
                        folder.last_modified = object.last_modified;
                        entries.push_back(Entry { relative, folder });
                    }
                    continue;
                }
                Metadata file;
                file.mode = EntryMode::File;
                file.content_length = object.size;
                file.last_modified = object.last_modified;
                entries.push_back(Entry { relative, file });
            }
            for (auto const& folder_prefix : listed.prefixes) {
                if (!folder_prefix.starts_with(prefix))
                    continue;
                auto relative = folder_prefix.substr(prefix.size());
                // A folded prefix comes without a time, so only the mode is known. A folder
                // already met through its marker is not repeated.
                if (m_folders.insert(relative).second) {
                    Metadata folder;
                    folder.mode = EntryMode::Folder;
                    entries.push_back(Entry { std::move(relative), folder });
                }
            }
            // Objects and folded prefixes were gathered in separate passes; sorting merges them by
            // path. The order holds within this page only, since earlier pages are already queued.
            std::ranges::sort(entries, {}, &Entry::path);
            for (auto& entry : entries)
                m_pending.push_back(std::move(entry));
            m_marker = listed.next_marker;
            // A page that claims to be truncated but gives no marker also ends the listing; an
            // empty marker would fetch the first page again, without end.
            m_done = !listed.truncated || m_marker.empty();
            return {};
        }

        // In a recursive listing, the folders between the listed one and a key that were not listed yet.
        void add_parents(std::string const& relative, std::vector<Entry>& entries)
        {
            // Otherwise the service folds deeper folders itself and returns them as prefixes.
            if (!m_options.recursive)
                return;
            // Starts behind the listed folder's path and stops before a slash that ends the key,
            // since the caller adds that marker with its time. When listing "a/", the key
            // "a/b/c/d.txt" yields "a/b/" and "a/b/c/", while "a/b/" yields nothing.
            for (auto slash = relative.find('/', m_key.size());
                 slash != std::string::npos && slash + 1 < relative.size(); slash = relative.find('/', slash + 1)) {
                auto folder = relative.substr(0, slash + 1);
                if (m_folders.insert(folder).second) {
                    Metadata metadata;
                    metadata.mode = EntryMode::Folder;
                    entries.push_back(Entry { std::move(folder), metadata });
                }
            }
        }

        std::shared_ptr<Bucket const> m_bucket;
        std::string m_key;
        ListOptions m_options;
        // Service paths of the folders reported so far. It is kept for the whole listing because
        // the keys of one folder can spread over several pages.
        std::set<std::string> m_folders;
        std::string m_marker;
        // Stays false until a page has been read, so a failed first request does not lose the
        // entry of the folder itself.
        bool m_started { false };
    };

    // Turns service operations into bucket requests. Keys arrive as service paths, where a
    // trailing "/" means a folder, and get the root prefix through full before they go out.
    class ObjectStoreService final : public Service {
    public:
        explicit ObjectStoreService(ObjectStoreConfig config)
            : m_bucket(std::make_shared<Bucket const>(std::move(config)))
        {
        }

        std::string_view scheme() const override { return m_bucket->config().scheme; }

    protected:
        Result<Metadata> do_stat(std::string const& key) override
        {
            // The top exists by definition, so no request is made for it.
            if (key.empty()) {
                Metadata root;
                root.mode = EntryMode::Folder;
                return root;
            }
            auto answer = m_bucket->call("HEAD", m_bucket->full(key), {}, {});
            if (answer.is_error())
                return answer.release_error();
            auto const& response = answer.value();
            if (response.status == 404 && key.ends_with('/')) {
                // A folder without its own marker exists while something is stored below it.
                auto page = m_bucket->list_page(m_bucket->full(key), {}, true, 1);
                if (page.is_error())
                    return page.release_error();
                // One key is enough to tell: a stored "docs/a.txt" proves that "docs/" exists.
                if (page.value().objects.empty())
                    return not_found(key);
                Metadata folder;
                folder.mode = EntryMode::Folder;
                return folder;
            }
            if (response.status == 404)
                return not_found(key);
            if (response.status != 200)
                return m_bucket->failure(response, "stat `" + key + "`");
            Metadata metadata;
            // The trailing "/" alone tells a folder from a file. A folder gets no length or
            // content headers, even when its marker object has them.
            metadata.mode = key.ends_with('/') ? EntryMode::Folder : EntryMode::File;
            if (metadata.mode == EntryMode::File) {
                metadata.content_length = parse_size(response.header("content-length"));
                // A header that is absent and one that is empty both leave the field unset.
                if (auto const type = response.header("content-type"); !type.empty())
                    metadata.content_type = type;
                if (auto const disposition = response.header("content-disposition"); !disposition.empty())
                    metadata.content_disposition = disposition;
                if (auto const cache = response.header("cache-control"); !cache.empty())
                    metadata.cache_control = cache;
            }
            metadata.last_modified = parse_time(response.header("last-modified"));
            return metadata;
        }

        Result<std::string> do_read(std::string const& key) override
        {
            auto answer = m_bucket->call("GET", m_bucket->full(key), {}, {});
            if (answer.is_error())
                return answer.release_error();
            auto& response = answer.value();
            if (response.status == 404)
                return not_found(key);
            if (response.status != 200)
                return m_bucket->failure(response, "read `" + key + "`");
            return std::move(response.body);
        }

        // Chooses one of three ways: append if asked for, parts if the bytes exceed the chunk
        // size, else a single PUT. With a chunk of 10, 10 bytes go in one PUT and 11 in two parts.
        // An append ignores the chunk size, and a chunk of 0 means no splitting.
        Result<void> do_write(std::string const& key, std::string_view bytes, WriteOptions const& options) override
        {
            auto const& config = m_bucket->config();
            HeaderList headers;
            if (options.content_type)
                headers.emplace_back("Content-Type", *options.content_type);
            if (options.content_disposition)
                headers.emplace_back("Content-Disposition", *options.content_disposition);
            if (options.cache_control)
                headers.emplace_back("Cache-Control", *options.cache_control);
            // Configured headers, such as the oss encryption ones, must join before the list is
            // moved into one of the three ways.
            for (auto const& header : config.write_headers)
                headers.push_back(header);
            auto const full = m_bucket->full(key);
            if (options.append)
                return append(key, bytes, std::move(headers));
            if (options.chunk && *options.chunk > 0 && bytes.size() > *options.chunk)
                return write_in_parts(key, bytes, *options.chunk, std::move(headers));
            auto answer = m_bucket->call("PUT", full, {}, std::move(headers), std::string(bytes));
            if (answer.is_error())
                return answer.release_error();
            if (answer.value().status != 200)
                return m_bucket->failure(answer.value(), "write `" + key + "`");
            return {};
        }

        Result<void> do_copy(std::string const& source, std::string const& target) override
        {
            auto const& config = m_bucket->config();
            auto const source_full = m_bucket->full(source);
            std::string copy_source;
            // QSign services take the source as "bucket.host/key", the others as "/bucket/key".
            // The key is encoded because it travels in a header.
            if (config.signature == SignatureKind::QSign)
                copy_source
                    = config.bucket + "." + split_url(config.endpoint).host + "/" + uri_encode(source_full, true);
            else
                copy_source = "/" + config.bucket + "/" + uri_encode(source_full, true);
            // The service copies the object on its side; the request has no body. With the oss
            // prefix the header is "x-oss-copy-source".
            auto answer = m_bucket->call(
                "PUT", m_bucket->full(target), {}, { { config.header_prefix + "copy-source", copy_source } });
            if (answer.is_error())
                return answer.release_error();
            auto const& response = answer.value();
            // Reported for the source, since the target does not have to exist.
            if (response.status == 404)
                return not_found(source);
            // A copy can fail after its answer began, with status 200 and an error document.
            if (response.status != 200 || response.body.find("<Error>") != std::string::npos)
                return m_bucket->failure(response, "copy `" + source + "` to `" + target + "`");
            return {};
        }

        // Copies first, so a failed copy leaves the source as it was. These are two separate
        // requests: if the removal fails, both objects exist and its error is returned. For a
        // folder key only the marker object moves, not the keys below it.
        Result<void> do_rename(std::string const& source, std::string const& target) override
        {
            if (auto copied = do_copy(source, target); copied.is_error())
                return copied;
            return do_remove(source);
        }

        Result<void> do_remove(std::string const& key) override
        {
            // With no root prefix the empty key would address the bucket itself, so removing the
            // top does nothing and succeeds.
            if (key.empty())
                return {};
            auto answer = m_bucket->call("DELETE", m_bucket->full(key), {}, {});
            if (answer.is_error())
                return answer.release_error();
            auto const status = answer.value().status;
            // A missing object (404) counts as removed, so removing a key twice succeeds.
            if (status != 200 && status != 204 && status != 404)
                return m_bucket->failure(answer.value(), "delete `" + key + "`");
            return {};
        }

        // Gathers the full keys first and deletes them in batches afterwards, so deletions cannot
        // disturb the paging. The empty key clears whatever lies under the root prefix. When a
        // batch fails, the earlier ones stay deleted.
        Result<void> do_remove_all(std::string const& key) override
        {
            std::vector<std::string> keys;
            std::string folder = key;
            // A path without "/" may name an object, a folder or both. "a" covers the object "a"
            // and the keys under "a/", but not "ab", which the bare prefix would match too.
            if (!key.empty() && !key.ends_with('/')) {
                keys.push_back(m_bucket->full(key));
                folder += "/";
            }
            auto const full_prefix = m_bucket->full(folder);
            std::string marker;
            while (true) {
                auto page = m_bucket->list_page(full_prefix, marker, true, std::nullopt);
                if (page.is_error())
                    return page.release_error();
                for (auto& object : page.value().objects)
                    keys.push_back(std::move(object.key));
                marker = page.value().next_marker;
                // An empty marker has to end the loop as well, or it would start over at the first
                // page.
                if (!page.value().truncated || marker.empty())
                    break;
            }
            // At least 1, because a batch of 0 would never move first forward.
            auto const batch = std::max<std::size_t>(m_bucket->config().delete_batch, 1);
            for (std::size_t first = 0; first < keys.size(); first += batch) {
                // Five keys in batches of 2 give the ranges [0, 2), [2, 4) and [4, 5). With no
                // keys the loop does not run, and the call succeeds.
                auto const last = std::min(keys.size(), first + batch);
                if (auto deleted = delete_keys(keys, first, last); deleted.is_error())
                    return deleted;
            }
            return {};
        }

        Result<void> do_create_dir(std::string const& key) override
        {
            if (key.empty())
                return {};
            // Stores an empty object under the folder's key. The trailing "/" is what makes
            // do_stat and the listings take it for a folder.
            auto answer = m_bucket->call("PUT", m_bucket->full(key), {}, {});
            if (answer.is_error())
                return answer.release_error();
            if (answer.value().status != 200)
                return m_bucket->failure(answer.value(), "create the folder `" + key + "`");
            return {};
        }

        Result<std::unique_ptr<Lister>> do_list(std::string const& key, ListOptions const& options) override
        {
            // Makes no request yet: a failing service shows only when entries are read.
            return std::unique_ptr<Lister>(std::make_unique<BucketLister>(m_bucket, key, options));
        }

        Result<std::string> do_presign_read(std::string const& key, std::chrono::seconds expires) override
        {
            // Computed locally, so a missing object gets a URL too.
            return m_bucket->presigned_get(m_bucket->full(key), expires);
        }

    private:
        Result<void> append(std::string const& key, std::string_view bytes, HeaderList headers)
        {
            auto const& config = m_bucket->config();
            if (!config.can_append)
                return Error { ErrorKind::Unsupported,
                    config.scheme + ": cannot append to `" + key + "`: the service does not append to objects" };
            // The next write position is the object's current length; a missing object starts at 0.
            std::uint64_t position = 0;
            // An error other than NotFound ends the append, because the length is then unknown and
            // position 0 could be wrong for an existing object.
            auto current = do_stat(key);
            if (!current.is_error())
                position = current.value().content_length.value_or(0);
            else if (current.error().kind != ErrorKind::NotFound)
                return current.release_error();
            // With 5 bytes stored, the query is "?append&position=5". Both names are signed
            // sub-resources, so header signatures cover the position.
            auto answer = m_bucket->call("POST", m_bucket->full(key),
                { { "append", "" }, { "position", std::to_string(position) } }, std::move(headers), std::string(bytes));
            if (answer.is_error())
                return answer.release_error();
            if (answer.value().status != 200)
                return m_bucket->failure(answer.value(), "append to `" + key + "`");
            return {};
        }

        // Uploads in three stages: a POST that yields an upload id, one PUT for each chunk, and a
        // POST that lists the parts with their ETags. The chunk must be above 0, which do_write
        // checks, or the offset would never advance. After a failed part or a refused completion
        // the upload is deleted, so that its stored parts do not linger.
        Result<void> write_in_parts(
            std::string const& key, std::string_view bytes, std::uint64_t chunk, HeaderList headers)
        {
            auto const full = m_bucket->full(key);
            // The content and configured headers go with this request alone; the parts are sent
            // without them.
            auto started = m_bucket->call("POST", full, { { "uploads", "" } }, std::move(headers));
            if (started.is_error())
                return started.release_error();
            if (started.value().status != 200)
                return m_bucket->failure(started.value(), "start the upload of `" + key + "`");
            std::string upload_id;
            (void)walk_xml(started.value().body, [&](XmlStep step, auto const& path, std::string_view text) {
                if (step == XmlStep::Text && path.size() == 2 && path[1] == "UploadId")
                    upload_id = text;
            });
            // Later requests name the upload by this id, so nothing can be sent without it.
            if (upload_id.empty())
                return Error { ErrorKind::Unexpected,
                    m_bucket->config().scheme + ": cannot start the upload of `" + key
                        + "`: the answer has no upload id" };

            std::string completion = "<CompleteMultipartUpload>";
            std::size_t number = 1;
            // 25 bytes with a chunk of 10 give offsets 0, 10 and 20 as parts 1, 2 and 3; substr
            // shortens the last one to 5 bytes.
            for (std::uint64_t offset = 0; offset < bytes.size(); offset += chunk, ++number) {
                auto const part = bytes.substr(offset, chunk);
                auto sent = m_bucket->call("PUT", full,
                    { { "partNumber", std::to_string(number) }, { "uploadId", upload_id } }, {}, std::string(part));
                // Brings a missing answer and a bad status into one result, so the upload is
                // dropped in one place for both.
                Result<void> failed;
                if (sent.is_error())
                    failed = sent.release_error();
                else if (sent.value().status != 200)
                    failed = m_bucket->failure(
                        sent.value(), "upload part " + std::to_string(number) + " of `" + key + "`");
                // The outcome of the delete is ignored, because the part's own error is the one to
                // report.
                if (failed.is_error()) {
                    (void)m_bucket->call("DELETE", full, { { "uploadId", upload_id } }, {});
                    return failed;
                }
                // The service checks the ETag against the stored part, so it goes back as
                // received. It usually includes quotes, hence the escaping.
                completion += "<Part><PartNumber>" + std::to_string(number) + "</PartNumber><ETag>"
                    + xml_escape(sent.value().header("etag")) + "</ETag></Part>";
            }
            completion += "</CompleteMultipartUpload>";
            auto done = m_bucket->call("POST", full, { { "uploadId", upload_id } }, {}, std::move(completion));
            if (done.is_error())
                return done.release_error();
            // Like a copy, a completion can fail under status 200 with an error document in the
            // body.
            if (done.value().status != 200 || done.value().body.find("<Error>") != std::string::npos) {
                (void)m_bucket->call("DELETE", full, { { "uploadId", upload_id } }, {});
                return m_bucket->failure(done.value(), "complete the upload of `" + key + "`");
            }
            return {};
        }

        // One batch delete of keys[first, last): the key list in quiet mode, with the MD5 of the body the services
        // require for it.
        Result<void> delete_keys(std::vector<std::string> const& keys, std::size_t first, std::size_t last)
        {
            // Quiet mode keeps deleted keys out of the answer, which then lists failures only.
            std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet>";
            for (auto i = first; i < last; ++i)
                body += "<Object><Key>" + xml_escape(keys[i]) + "</Key></Object>";
            body += "</Delete>";
            // Base64 is made from the 16 raw MD5 bytes, not from their hex form, which gives 24
            // characters. The sum is taken before the body is moved into the call.
            HeaderList headers { { "Content-MD5", platform::base::text::base64_encode(md5(body)) },
                { "Content-Type", "application/xml" } };
            auto answer = m_bucket->call("POST", "", { { "delete", "" } }, std::move(headers), std::move(body));
            if (answer.is_error())
                return answer.release_error();
            auto const& response = answer.value();
            // Reading keys[first] needs a range that is not empty, which the loop in do_remove_all
            // guarantees.
            if (response.status != 200)
                return m_bucket->failure(response, "delete the objects under `" + keys[first] + "`");
            std::string failed_key;
            std::string failed_code;
            (void)walk_xml(
                response.body,
                [&](XmlStep step, auto const& path, std::string_view text) {
                    if (step != XmlStep::Text || path.size() != 3 || path[1] != "Error" || !failed_key.empty())
                        return;
                    if (path[2] == "Key")
                        failed_key = text;
                    else if (path[2] == "Code")
                        failed_code = xml_trim(text);
                },
                XmlText::AsWritten);
            // Status 200 speaks for the request as a whole; single keys can still have failed, and
            // the body tells.
            if (!failed_key.empty() || !failed_code.empty())
                return Error { ErrorKind::Unexpected,
                    m_bucket->config().scheme + ": cannot delete `" + failed_key + "`: " + failed_code };
            return {};
        }

        std::shared_ptr<Bucket const> m_bucket;
    };

    // Gives the root setting as a key prefix. The added "/" makes "data" into "data/", which
    // cannot match "database/x". Without the setting the prefix is empty and the whole bucket is
    // served.
    Result<std::string> root_prefix(Settings const& settings, std::string const& scheme)
    {
        auto const root = settings.find("root");
        if (root == settings.end())
            return std::string();
        auto key = normalize_path(root->second);
        if (key.is_error())
            return Error { ErrorKind::ConfigInvalid, "the " + scheme + " service's `root`: " + key.error().message };
        auto prefix = key.release_value();
        if (!prefix.empty() && !prefix.ends_with('/'))
            prefix.push_back('/');
        return prefix;
    }

    // Callers cannot tell a missing setting from an empty one; both count as not set.
    std::string setting(Settings const& settings, std::string_view name)
    {
        auto const found = settings.find(name);
        return found == settings.end() ? std::string() : found->second;
    }

    // Whether the host of an endpoint is an address or localhost, where no bucket host name can be formed.
    bool is_address_host(std::string const& endpoint)
    {
        auto host = split_url(endpoint).host;
        // A bracket opens an IPv6 address. It is tested before the port is cut off, since the
        // address has colons of its own.
        if (host.starts_with('['))
            return true;
        // Drops the port, so "localhost:9000" is compared as "localhost".
        if (auto const colon = host.rfind(':'); colon != std::string::npos)
            host.resize(colon);
        // Digits and dots alone pass for an IPv4 address; the form and range of the numbers are
        // not checked.
        return host == "localhost"
            || std::ranges::all_of(host, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    }

    // The settings every bucket service needs: a bucket, and an endpoint URL with a scheme and no path.
    Result<ObjectStoreConfig> bucket_config(Settings const& settings, std::string scheme, std::string default_endpoint)
    {
        ObjectStoreConfig config;
        // Set before anything can fail, as the error texts name the service by it.
        config.scheme = std::move(scheme);
        auto prefix = root_prefix(settings, config.scheme);
        if (prefix.is_error())
            return prefix.release_error();
        config.prefix = prefix.release_value();
        config.bucket = setting(settings, "bucket");
        if (config.bucket.empty())
            return Error { ErrorKind::ConfigInvalid, "the " + config.scheme + " service needs a `bucket`" };
        // Each of these characters would end the host or the path early once the bucket stands in
        // a URL.
        if (config.bucket.find_first_of("/?#") != std::string::npos)
            return Error { ErrorKind::ConfigInvalid,
                "the " + config.scheme + " service's `bucket` `" + config.bucket + "` is not a bucket name" };
        config.endpoint = setting(settings, "endpoint");
        // Only the s3 opener passes a default; with an empty one the setting is required.
        if (config.endpoint.empty())
            config.endpoint = std::move(default_endpoint);
        if (config.endpoint.empty())
            return Error { ErrorKind::ConfigInvalid, "the " + config.scheme + " service needs an `endpoint`" };
        while (config.endpoint.ends_with('/'))
            config.endpoint.pop_back();
        auto const split = split_url(config.endpoint);
        if (!(config.endpoint.starts_with("https://") || config.endpoint.starts_with("http://")) || split.host.empty()
            || !split.rest.empty())
            return Error { ErrorKind::ConfigInvalid,
                "the " + config.scheme + " service's `endpoint` `" + config.endpoint
                    + "` is not an http or https URL without a path" };
        config.path_style = is_address_host(config.endpoint);
        return config;
    }

} // namespace

// Takes the config as it is; checks on bucket and endpoint happen in bucket_config, which the
// openers call first.
std::unique_ptr<Service> make_object_store(ObjectStoreConfig config)
{
    return std::make_unique<ObjectStoreService>(std::move(config));
}

Result<std::unique_ptr<Service>> open_s3_service(Settings const& settings)
{
    auto region = setting(settings, "region");
    // Filled in before bucket_config runs, because the default endpoint is built from the region,
    // and the signature uses the same value.
    if (region.empty())
        region = "us-east-1";
    auto config = bucket_config(settings, "s3", "https://s3." + region + ".amazonaws.com");
    if (config.is_error())
        return config.release_error();
    // This refers into config, so the fields have to be set before release_value hands the config
    // over.
    auto& s3 = config.value();
    s3.header_prefix = "x-amz-";
    s3.signature = SignatureKind::AwsV4;
    s3.region = region;
    // Replaces the choice bucket_config made from the host: s3 requests name the bucket in the
    // path for any endpoint.
    s3.path_style = true;
    // Empty credentials do not stop the service from opening; presigned_get is where they are
    // refused.
    s3.access_key_id = setting(settings, "access_key_id");
    s3.secret = setting(settings, "secret_access_key");
    return make_object_store(config.release_value());
}

Result<std::unique_ptr<Service>> open_oss_service(Settings const& settings)
{
    auto config = bucket_config(settings, "oss", {});
    if (config.is_error())
        return config.release_error();
    auto& oss = config.value();
    oss.header_prefix = "x-oss-";
    oss.signature = SignatureKind::OssHeader;
    oss.can_append = true;
    oss.access_key_id = setting(settings, "access_key_id");
    oss.secret = setting(settings, "access_key_secret");
    // The encryption settings become headers that do_write adds to what it stores. One that is
    // unset or empty adds nothing.
    if (auto const method = setting(settings, "server_side_encryption"); !method.empty())
        oss.write_headers.emplace_back("x-oss-server-side-encryption", method);
    if (auto const key_id = setting(settings, "server_side_encryption_key_id"); !key_id.empty())
        oss.write_headers.emplace_back("x-oss-server-side-encryption-key-id", key_id);
    if (auto const batch = setting(settings, "delete_max_size"); !batch.empty()) {
        auto const size = parse_size(batch);
        // "0", "1001" and "10x" are refused on opening and not at the first delete. Without the
        // setting the config keeps its own batch size.
        if (!size || *size == 0 || *size > 1000)
            return Error { ErrorKind::ConfigInvalid,
                "the oss service's `delete_max_size` `" + batch + "` is not a count from 1 to 1000" };
        oss.delete_batch = static_cast<std::size_t>(*size);
    }
    return make_object_store(config.release_value());
}

Result<std::unique_ptr<Service>> open_cos_service(Settings const& settings)
{
    auto config = bucket_config(settings, "cos", {});
    if (config.is_error())
        return config.release_error();
    auto& cos = config.value();
    cos.header_prefix = "x-cos-";
    // Besides the signature, this kind decides the form of the copy source in do_copy.
    cos.signature = SignatureKind::QSign;
    cos.can_append = true;
    cos.access_key_id = setting(settings, "secret_id");
    cos.secret = setting(settings, "secret_key");
    return make_object_store(config.release_value());
}

Result<std::unique_ptr<Service>> open_obs_service(Settings const& settings)
{
    auto config = bucket_config(settings, "obs", {});
    if (config.is_error())
        return config.release_error();
    auto& obs = config.value();
    obs.header_prefix = "x-obs-";
    // Signed in the same way as oss; what differs is the leading word, the header prefix and the
    // name of the id parameter in presigned URLs.
    obs.signature = SignatureKind::ObsHeader;
    obs.can_append = true;
    obs.access_key_id = setting(settings, "access_key_id");
    obs.secret = setting(settings, "secret_access_key");
    return make_object_store(config.release_value());
}

// Formats the date by hand, because strftime takes day and month names from the locale, while HTTP
// wants the English ones. The Unix time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string http_date(std::chrono::system_clock::time_point time)
{
    auto const seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts {};
    // The variant with a caller's buffer, as gmtime shares one result between threads.
    gmtime_r(&seconds, &parts);
    static constexpr std::array<char const*, 7> days { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static constexpr std::array<char const*, 12> months {
        "Jan",
        "Feb",
        "Mar",
        "Apr",
        "May",
        "Jun",
        "Jul",
        "Aug",
        "Sep",
        "Oct",
        "Nov",
        "Dec",
    };
    std::array<char, 40> text {};
    std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday], parts.tm_mday,
        months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text.data();
}

std::string amz_date(std::chrono::system_clock::time_point time)
{
    auto const seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    std::array<char, 20> text {};
    // Years count from 1900 and months from 0, hence the additions. The Unix time 0 gives
    // "19700101T000000Z", 16 characters in a buffer of 20.
    std::snprintf(text.data(), text.size(), "%04d%02d%02dT%02d%02d%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text.data();
}

// Reads the two forms the services use: the HTTP date of the Last-Modified header and the ISO form
// of listings, with or without a fraction. The whole text must match, so trailing characters give
// none.
std::optional<Instant> parse_time(std::string_view text)
{
    std::tm parts {};
    // strptime needs a terminating NUL, which a string_view does not promise.
    std::string const copy(text);
    char const* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    long nanoseconds = 0;
    if (!end || *end != '\0') {
        // The failed first attempt may have filled some fields already.
        parts = {};
        end = strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
        if (!end)
            return std::nullopt;
        if (*end == '.') {
            // The first digit is worth 100,000,000 ns, and the weight shrinks tenfold per digit:
            // ".25" gives 200,000,000 + 50,000,000. After nine digits the weight is 0, so further
            // ones add nothing.
            long scale = 100'000'000;
            for (++end; *end >= '0' && *end <= '9'; ++end, scale /= 10)
                nanoseconds += (*end - '0') * scale;
        }
        // Only UTC is accepted; a text with an offset such as "+08:00" gives none.
        if (std::string_view(end) != "Z")
            return std::nullopt;
    }
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone.
    auto const seconds = timegm(&parts);
    return Instant(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds));
}

} // namespace platform::storage::remote
