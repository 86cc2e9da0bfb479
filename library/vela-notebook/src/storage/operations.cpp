/*
 * Runs a named storage operation by looking the name up in a constant table and calling the
 * handler beside it. A handler reads its arguments from the request dictionary, calls the opened
 * service and wraps the outcome in a Value. Required arguments are checked before the first
 * service call, so a missing one leaves the store untouched. TARN_TRY returns the first error at
 * once, which keeps whatever earlier calls in the same operation have already done. The request is
 * mutable because write and paste take values out of it.
 */
#include "storage/operations.hpp"

#include "storage/entry_dict.hpp"
#include "storage/transfer.hpp"
#include "value/reference.hpp"

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/media/inline_mime.hpp>
#include <vela_notebook/media/mime.hpp>
#include <vela_notebook/storage/request.hpp>
#include <vela_notebook/value/conversion.hpp>

#include <platform/storage/path.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

namespace vela_notebook::storage {

namespace {

    namespace platform_storage = platform::storage;
    using value::Dict;
    using value::Value;

    // The key is put between backticks, so for "path" the text is "`path` should be specified".
    error::Error missing(std::string_view key)
    {
        return error::notebook_error("`" + std::string(key) + "` should be specified");
    }

    // An absent key and a value that is not text give the same error, while an empty text passes.
    // The result is a copy because get_text returns a view into the request, which must not
    // outlive the value there.
    Result<std::string> required_text(Dict const& request, std::string_view key)
    {
        auto text = get_text(request, key);
        if (!text)
            return missing(key);
        return std::string(*text);
    }

    // The content type sent for a parsed MIME type: the essence with "; charset=utf-8" for text, else `as_written`.
    std::string content_type_of(media::Mime const& mime, std::string_view as_written)
    {
        // For text, parameters of the given type are dropped and the charset is fixed: "text/html;
        // charset=gbk" becomes "text/html; charset=utf-8". "image/png" goes out as it was written.
        if (mime.type() == "text")
            return mime.essence() + "; charset=utf-8";
        return std::string(as_written);
    }

    // A plain function pointer rather than a std::function lets the table of operations be
    // constexpr. Every handler therefore has the same signature, including those that ignore the
    // environment.
    struct Operation {
        std::string_view name;
        Result<Value> (*run)(platform_storage::Service&, Dict&, StorageEnvironment const&);
    };

    // Only the mode File gives a file entry; every other mode, Unknown included, is described as a
    // folder. This differs from list, which leaves Unknown entries out.
    Result<Value> stat(platform_storage::Service& service, Dict& request, StorageEnvironment const& environment)
    {
        auto path = TARN_TRY(required_text(request, "path"));
        auto metadata = TARN_TRY(from_storage(service.stat(path)));
        if (metadata.mode == platform_storage::EntryMode::File)
            return Value(file_entry_dict(std::move(path), std::move(metadata), request, environment.hosted));
        return Value(folder_entry_dict(std::move(path), std::move(metadata), request, environment.hosted));
    }

    // The content comes back as bytes even when the object holds text; no decoding takes place
    // here.
    Result<Value> read(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        auto const path = TARN_TRY(required_text(request, "path"));
        auto bytes = TARN_TRY(from_storage(service.read(path)));
        return Value(value::Bytes(std::string_view(bytes)));
    }

    // A check that fails is returned as an error, so false is left to mean that the service
    // answered no.
    Result<Value> exists(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        auto const path = TARN_TRY(required_text(request, "path"));
        return Value(TARN_TRY(from_storage(service.exists(path))));
    }

    // The source is checked first, so a request that lacks both paths reports `source`. Success
    // carries no data beyond true.
    Result<Value> copy(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        auto const source = TARN_TRY(required_text(request, "source"));
        auto const target = TARN_TRY(required_text(request, "target"));
        TARN_TRY(from_storage(service.copy(source, target)));
        return Value(true);
    }

    Result<Value> rename(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        auto const source = TARN_TRY(required_text(request, "source"));
        auto const target = TARN_TRY(required_text(request, "target"));
        TARN_TRY(from_storage(service.rename(source, target)));
        return Value(true);
    }

    // Collects entries page by page from the service's lister, then sorts them into a "folders"
    // and a "files" list. The entry for the listed folder itself is merged into the top level of
    // the result instead of appearing among its own children.
    Result<Value> list(platform_storage::Service& service, Dict& request, StorageEnvironment const& environment)
    {
        // The path ends in "/" from here on, so "docs" and "docs\" are both listed as "docs/", and
        // the result reports that form.
        auto const path = normalize_folder_path(TARN_TRY(required_text(request, "path")));
        platform_storage::ListOptions options;
        // A negative or non-integer limit reads as absent, which means no limit. A count larger
        // than std::size_t can hold is clamped to its maximum rather than wrapped to a small
        // number.
        auto const limit = get_count(request, "limit");
        if (limit)
            options.limit
                = static_cast<std::size_t>(std::min<std::uint64_t>(*limit, std::numeric_limits<std::size_t>::max()));
        options.recursive = get_flag(request, "recursive");
        auto lister = TARN_TRY(from_storage(service.list(path, options)));

        // The limit also bounds what is collected, whatever page size the service used.
        std::vector<platform_storage::Entry> entries;
        // With a limit of 0 the lister is never advanced and both lists stay empty. With no limit
        // the loop runs until next() yields no entry, holding all entries in memory. An error on a
        // later page discards those already collected.
        while (!options.limit || entries.size() < *options.limit) {
            auto entry = TARN_TRY(from_storage(lister->next()));
            if (!entry)
                break;
            entries.push_back(std::move(*entry));
        }

        Dict result;
        value::List folders;
        value::List files;
        // Entries skipped or merged here have already counted towards the limit, so a limit of 3
        // that collects the folder itself, one Unknown entry and one file returns a single file.
        // In this switch, continue moves on to the next entry, while break leaves the switch for
        // the folder handling below.
        for (auto& entry : entries) {
            switch (entry.metadata.mode) {
            case platform_storage::EntryMode::Unknown:
                continue;
            case platform_storage::EntryMode::File:
                files.emplace_back(
                    file_entry_dict(std::move(entry.path), std::move(entry.metadata), request, environment.hosted));
                continue;
            case platform_storage::EntryMode::Folder:
                break;
            }
            // The path is passed as a copy, not moved, because the comparison below still needs
            // it.
            auto folder = folder_entry_dict(entry.path, std::move(entry.metadata), request, environment.hosted);
            // The listed folder itself, also when the request wrote its path in another form ("/docs" for "docs/").
            if (platform_storage::same_path(entry.path, path)) {
                for (auto& [key, item] : folder)
                    result.insert(key, std::move(item));
                continue;
            }
            folders.emplace_back(std::move(folder));
        }
        // These keys are set after the loop so that they exist even when nothing was listed, with
        // empty lists in that case.
        result.insert("path", Value(path));
        result.insert("folders", Value(std::move(folders)));
        result.insert("files", Value(std::move(files)));
        return Value(std::move(result));
    }

    // Null becomes empty content, text and bytes are taken unchanged, and another kind of value is
    // written in its to_string form.
    std::string bytes_of(Value const& content)
    {
        if (content.is_null())
            return {};
        if (auto const* text = content.if_string())
            return *text;
        if (content.is_bytes())
            return std::string(content.as_bytes().view());
        return content.to_string();
    }

    // Resolves the references in `content` against `context`, derives the headers from the content
    // type and writes the result in one service call.
    Result<Value> write(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        // The context is taken out first, so that resolve_references gets the request and the
        // context as two separate dictionaries.
        auto context = request.take("context");
        if (!context || !context->is_dict())
            return error::notebook_error("`context` should not be absent");
        auto content = value::resolve_references(request, "content", context->as_dict());
        if (!content)
            return missing("content");
        auto const path = TARN_TRY(required_text(request, "path"));

        platform_storage::WriteOptions options;
        options.append = get_flag(request, "append");
        options.chunk = get_count(request, "chunk");
        auto const content_type = get_text(request, "content_type");
        auto const disposition = get_text(request, "content_disposition");
        // A content type that does not parse is ignored and the write goes ahead without one. A
        // type that passes is_inline_mime also sets the disposition to "inline", but only if the
        // request gave no disposition of its own.
        if (content_type) {
            auto mime = media::Mime::parse(*content_type);
            if (!mime.is_error()) {
                options.content_type = content_type_of(mime.value(), *content_type);
                if (!disposition && media::is_inline_mime(mime.value()))
                    options.content_disposition = "inline";
            }
        }
        // The request's own disposition is applied whether or not a content type was given or
        // parsed.
        if (disposition)
            options.content_disposition = std::string(*disposition);
        if (auto const cache_control = get_text(request, "cache_control"))
            options.cache_control = std::string(*cache_control);

        TARN_TRY(from_storage(service.write(path, bytes_of(*content), options)));
        return Value(true);
    }

    // Gives the local wall time as digits only, which paste uses as a file name. Unix second 0 at
    // offset 28800 (+08:00) gives "19700101080000".
    std::string timestamp_of(tarn_core::datetime::DateTime const& moment)
    {
        using namespace std::chrono;
        // Adding the offset makes the UTC calendar types below yield local fields without a time
        // zone lookup.
        auto const local = sys_seconds(seconds(moment.unix_seconds() + moment.offset_seconds()));
        // floor rounds towards the past, so the time of day is not negative before 1970: local
        // second -1 falls on day -1 with 86399 seconds left, which is 23:59:59 on 1969-12-31.
        auto const day = floor<days>(local);
        year_month_day const date(day);
        hh_mm_ss const clock(local - day);
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02u%02u%02u%02u%02u", static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
            static_cast<unsigned>(clock.hours().count()), static_cast<unsigned>(clock.minutes().count()),
            static_cast<unsigned>(clock.seconds().count()));
        return text;
    }

    // Writes a media object under a name made from the clock and its MIME type. With remote_dir
    // "shots//", a PNG pasted at 2024-05-06 07:08:09 goes to "shots/20240506070809.png" if the
    // extension found is "png".
    Result<Value> paste(platform_storage::Service& service, Dict& request, StorageEnvironment const& environment)
    {
        auto media_object = request.take("media_object");
        if (!media_object || !media_object->is_dict())
            return missing("media_object");
        auto const remote_dir = TARN_TRY(required_text(request, "remote_dir"));
        auto resource = TARN_TRY(value::resource_value(media_object->as_dict()));

        std::string_view folder = remote_dir;
        // All trailing slashes go, so the join below adds exactly one. A remote_dir of "/" shrinks
        // to nothing and the path then starts with that one slash.
        while (folder.ends_with('/'))
            folder.remove_suffix(1);
        // A type with no known extension is stored with "tmp".
        auto const extension = media::extension_of_mime(resource.mime);
        auto const path = std::string(folder) + "/" + timestamp_of(environment.clock()) + "."
            + std::string(extension.value_or("tmp"));

        // Text types are written as their UTF-8 bytes; other types arrive as bytes already.
        std::string bytes;
        if (auto const* text = std::get_if<std::string>(&resource.content))
            bytes = *text;
        else
            bytes = std::string(std::get<value::Bytes>(resource.content).view());

        platform_storage::WriteOptions options;
        options.content_type = content_type_of(resource.mime, resource.mime.essence());
        if (media::is_inline_mime(resource.mime))
            options.content_disposition = "inline";
        TARN_TRY(from_storage(service.write(path, bytes, options)));
        return Value(true);
    }

    // A usable `paths` list takes precedence over `path`. Paths are removed in order up to the
    // first failure, so later ones stay in place; an empty list succeeds without removing
    // anything.
    Result<Value> remove(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        if (auto const paths = get_text_list(request, "paths")) {
            for (auto const& path : *paths)
                TARN_TRY(from_storage(service.remove(path)));
            return Value(true);
        }
        auto const path = TARN_TRY(required_text(request, "path"));
        TARN_TRY(from_storage(service.remove(path)));
        return Value(true);
    }

    Result<Value> remove_all(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        auto const path = TARN_TRY(required_text(request, "path"));
        TARN_TRY(from_storage(service.remove_all(path)));
        return Value(true);
    }

    // The path gets its trailing "/" before the call, so "docs\new" is created as "docs/new/".
    Result<Value> create_dir(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        auto const path = normalize_folder_path(TARN_TRY(required_text(request, "path")));
        TARN_TRY(from_storage(service.create_dir(path)));
        return Value(true);
    }

    // The transfer itself is done by upload_path; `recursive` counts as false unless the request
    // holds a boolean true.
    Result<Value> upload(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        auto const local_path = TARN_TRY(required_text(request, "local_path"));
        auto const remote_dir = TARN_TRY(required_text(request, "remote_dir"));
        TARN_TRY(upload_path(service, local_path, remote_dir, get_flag(request, "recursive")));
        return Value(true);
    }

    Result<Value> download(platform_storage::Service& service, Dict& request, StorageEnvironment const&)
    {
        auto const remote_path = TARN_TRY(required_text(request, "remote_path"));
        auto const local_dir = TARN_TRY(required_text(request, "local_dir"));
        TARN_TRY(download_path(service, remote_path, local_dir, get_flag(request, "recursive")));
        return Value(true);
    }

    // The size must match the number of rows. A missing row would leave a last element with an
    // empty name and a null function, which an empty operation name would then match. Names must
    // be unique, since the first match wins.
    constexpr std::array<Operation, 13> operations { {
        { "stat", &stat },
        { "read", &read },
        { "copy", &copy },
        { "list", &list },
        { "write", &write },
        { "paste", &paste },
        { "exists", &exists },
        { "rename", &rename },
        { "remove", &remove },
        { "upload", &upload },
        { "download", &download },
        { "create_dir", &create_dir },
        { "remove_all", &remove_all },
    } };

} // namespace

Result<Value> run_storage_operation(platform::storage::Service& service, std::string_view operation, Dict& request,
    StorageEnvironment const& environment)
{
    for (auto const& [name, run] : operations) {
        if (name == operation)
            return run(service, request, environment);
    }
    // Reached only when no row matched, so no handler has run and the request is unchanged.
    return error::notebook_error("unsupported operation `" + std::string(operation) + "`");
}

} // namespace vela_notebook::storage
