/*
 * Decides which schemes a request may use, reads the hosted store's settings and derives the
 * identifiers that name a device's folder. Settings come from environment variables first and then
 * from a document that the process installs with use_hosted_store_document. That document is
 * shared between threads, so it is replaced and copied only under its mutex. Settings are read
 * afresh on each call, whereas the machine id is computed once.
 */
#include <vela_notebook/storage/service.hpp>

#include <tarn_core/crypto/digest.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/file.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

namespace vela_notebook::storage {

namespace {

    constexpr std::array<std::string_view, 9> synchronous_schemes {
        "fs",
        "s3",
        "oss",
        "cos",
        "obs",
        "memory",
        "onedrive",
        "aliyun-drive",
        "default",
    };
    // A subset of the synchronous schemes: "fs", "memory" and the two drive services are left out.
    constexpr std::array<std::string_view, 5> asynchronous_schemes { "s3", "oss", "cos", "obs", "default" };

    // A file that cannot be read gives an empty text, the same as an empty first line. Without a
    // newline, find returns npos and the whole content is taken.
    std::string first_line_of(char const* path)
    {
        auto const read = platform::base::read_file(path);
        if (read.is_error())
            return {};
        return read.value().substr(0, read.value().find('\n'));
    }

    // In UTF-8, the bytes after the first of a multi-byte character have the form 10xxxxxx.
    bool is_continuation_byte(char byte)
    {
        return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
    }

} // namespace

bool accepts_scheme(EntryPoint entry, std::string_view scheme)
{
    switch (entry) {
    case EntryPoint::Synchronous:
        return std::ranges::find(synchronous_schemes, scheme) != synchronous_schemes.end();
    case EntryPoint::Asynchronous:
        return std::ranges::find(asynchronous_schemes, scheme) != asynchronous_schemes.end();
    }
    tarn_core::unreachable();
}

HostedStoreSettings read_hosted_store_settings(
    tarn_core::application::IniDocument const& document, EnvironmentReader const& environment)
{
    // A variable that is set but empty still overrides the document. A setting found in neither
    // place is an empty text.
    auto read = [&](std::string_view key, std::string_view variable) {
        if (auto value = environment(variable))
            return std::move(*value);
        auto const stored = tarn_core::application::ini_get(document, "Storage", key);
        return stored ? std::string(*stored) : std::string();
    };
    // The values are matched to the fields by position, so their order must follow the struct's
    // declaration.
    return HostedStoreSettings {
        read("endpoint", "VELA_STORAGE_ENDPOINT"),
        read("public_domain", "VELA_STORAGE_PUBLIC_DOMAIN"),
        read("access_key_id", "VELA_STORAGE_ACCESS_KEY_ID"),
        read("access_key_secret", "VELA_STORAGE_ACCESS_KEY_SECRET"),
    };
}

namespace {

    std::mutex hosted_document_mutex;
    tarn_core::application::IniDocument hosted_document;

    // Returns a copy, so callers can search it after the lock is released, even while another
    // thread installs a new document.
    tarn_core::application::IniDocument hosted_store_document()
    {
        std::lock_guard lock(hosted_document_mutex);
        return hosted_document;
    }

} // namespace

void use_hosted_store_document(tarn_core::application::IniDocument document)
{
    std::lock_guard lock(hosted_document_mutex);
    hosted_document = std::move(document);
}

HostedStoreSettings hosted_store_settings()
{
    return read_hosted_store_settings(hosted_store_document(), [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not guarantee, hence the
        // temporary copy.
        char const* value = std::getenv(std::string(name).c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    });
}

// Looks only at the installed document, not at environment variables. A stored empty value is
// returned as an empty text, not as absent.
std::optional<std::string> configured_storage_option(std::string_view name)
{
    auto const document = hosted_store_document();
    auto const value = tarn_core::application::ini_get(document, "Storage", name);
    if (!value)
        return std::nullopt;
    return std::string(*value);
}

// Slashes and dots are refused, so an accepted id adds exactly one folder below "/dev/".
bool is_valid_device_id(std::string_view device_id)
{
    return !device_id.empty() && std::ranges::all_of(device_id, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    });
}

std::string device_folder_root(std::string_view device_id)
{
    // Ids longer than 8 bytes are cut to 8, so "ABCDEF12-99" gives "/dev/abcdef12/". If the cut
    // would fall inside a UTF-8 character, the whole id is kept instead.
    auto piece = device_id.size() > 8 && !is_continuation_byte(device_id[8]) ? device_id.substr(0, 8) : device_id;
    std::string root = "/dev/";
    // Only ASCII capitals are lowered, independent of the locale; other bytes pass through
    // unchanged.
    for (char character : piece)
        root.push_back(character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character);
    root.push_back('/');
    return root;
}

std::string const& machine_id()
{
    // The system's machine id is not sent anywhere: the identifier is derived from it, stable for the machine.
    static std::string const id = [] {
        auto line = first_line_of("/etc/machine-id");
        if (line.empty())
            line = first_line_of("/var/lib/dbus/machine-id");
        // An empty result is also kept for the life of the process, so a file that appears later
        // is not picked up.
        if (line.empty())
            return std::string();
        // Changing this text or the digest would give every machine a new id. The 32 digest bytes
        // become 64 hexadecimal digits, high half first: 0xA3 is written "a3".
        auto const digest = tarn_core::crypto::hmac_sha256("vela storage device", line);
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        for (auto byte : digest) {
            hex.push_back(digits[byte >> 4]);
            hex.push_back(digits[byte & 0x0F]);
        }
        return hex;
    }();
    return id;
}

} // namespace vela_notebook::storage
