// The cloud drives against a recording loopback server: bearer tokens, paths, downloads behind a redirect, upload
// sessions in pieces, listings page by page, and the token renewed with the refresh token when it is refused.

#include "remote/drives.hpp"

#include "remote/json.hpp"

#include <gtest/gtest.h>
#include <test_support/recording_server.hpp>

namespace platform::storage::remote {
namespace {

    using test_support::RecordedRequest;
    using test_support::RecordingServer;

    std::unique_ptr<Service> open_drive(bool aliyun, Settings const& settings, std::string const& base)
    {
        auto service = aliyun ? open_aliyun_drive_service(settings, base) : open_onedrive_service(settings, base);
        EXPECT_FALSE(service.is_error()) << service.error().message;
        return service.is_error() ? nullptr : service.release_value();
    }

    std::vector<std::string> listed(Service& service, std::string const& path, ListOptions const& options)
    {
        std::vector<std::string> paths;
        auto lister = service.list(path, options);
        EXPECT_FALSE(lister.is_error());
        if (lister.is_error())
            return paths;
        while (true) {
            auto entry = lister.value()->next();
            EXPECT_FALSE(entry.is_error()) << entry.error().message;
            if (entry.is_error() || !entry.value())
                return paths;
            paths.push_back(entry.value()->path);
        }
    }

    TEST(OneDrive, SendsTheTokenAndFetchesContentBehindTheRedirectWithoutIt)
    {
        RecordingServer* self = nullptr;
        RecordingServer server([&self](RecordedRequest const& request, httplib::Response& response) {
            if (request.path == "/me/drive/root:/notes/a b.txt:/content" && request.method == "GET") {
                response.status = 302;
                response.set_header("Location", self->endpoint() + "/download/1");
            } else if (request.path == "/download/1") {
                response.set_content("stored text", "text/plain");
            } else if (request.path == "/me/drive/root:/notes/a b.txt") {
                response.set_content(R"({"name":"a b.txt","size":11,"lastModifiedDateTime":"2024-03-01T10:20:30Z",)"
                                     R"("file":{"mimeType":"text/plain"}})",
                    "application/json");
            } else if (request.path == "/me/drive/root:/notes/missing.txt") {
                response.status = 404;
                response.set_content(
                    R"({"error":{"code":"itemNotFound","message":"The resource could not be found."}})",
                    "application/json");
            } else {
                response.status = 201;
                response.set_content("{}", "application/json");
            }
        });
        self = &server;
        ASSERT_GT(server.port(), 0);
        auto service = open_drive(false, { { "access_token", "token-1" }, { "root", "notes" } }, server.endpoint());
        ASSERT_TRUE(service);

        WriteOptions options;
        options.content_type = "text/plain";
        ASSERT_FALSE(service->write("a b.txt", "stored text", options).is_error());
        auto read = service->read("a b.txt");
        ASSERT_FALSE(read.is_error()) << read.error().message;
        EXPECT_EQ(read.value(), "stored text");
        auto stat = service->stat("a b.txt");
        ASSERT_FALSE(stat.is_error()) << stat.error().message;
        EXPECT_EQ(stat.value().mode, EntryMode::File);
        EXPECT_EQ(stat.value().content_length, 11u);
        EXPECT_EQ(stat.value().content_type, "text/plain");
        EXPECT_TRUE(stat.value().last_modified.has_value());
        auto missing = service->exists("missing.txt");
        ASSERT_FALSE(missing.is_error()) << missing.error().message;
        EXPECT_FALSE(missing.value());

        auto const requests = server.requests();
        ASSERT_EQ(requests.size(), 5u);
        EXPECT_EQ(requests[0].method, "PUT");
        EXPECT_EQ(requests[0].path, "/me/drive/root:/notes/a b.txt:/content");
        EXPECT_EQ(requests[0].body, "stored text");
        EXPECT_EQ(requests[0].header("Content-Type"), "text/plain");
        for (std::size_t i : { 0u, 1u, 3u, 4u })
            EXPECT_EQ(requests[i].header("Authorization"), "Bearer token-1") << i;
        EXPECT_EQ(requests[2].path, "/download/1");
        EXPECT_EQ(requests[2].header("Authorization"), "") << "the download address is not given the token";
    }

    TEST(OneDrive, UploadsInPiecesThroughAnUploadSession)
    {
        RecordingServer* self = nullptr;
        RecordingServer server([&self](RecordedRequest const& request, httplib::Response& response) {
            if (request.path.ends_with(":/createUploadSession"))
                response.set_content("{\"uploadUrl\":\"" + self->endpoint() + "/upload/7\"}", "application/json");
            else
                response.status = request.header("Content-Range").ends_with("9/10") ? 201 : 202;
        });
        self = &server;
        ASSERT_GT(server.port(), 0);
        auto service = open_drive(false, { { "access_token", "token-1" } }, server.endpoint());
        ASSERT_TRUE(service);
        WriteOptions options;
        options.chunk = 4;
        ASSERT_FALSE(service->write("big.bin", "0123456789", options).is_error());

        auto const requests = server.requests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[0].path, "/me/drive/root:/big.bin:/createUploadSession");
        std::string const ranges[] { "bytes 0-3/10", "bytes 4-7/10", "bytes 8-9/10" };
        std::string const bodies[] { "0123", "4567", "89" };
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(requests[i + 1].path, "/upload/7");
            EXPECT_EQ(requests[i + 1].header("Content-Range"), ranges[i]);
            EXPECT_EQ(requests[i + 1].body, bodies[i]);
            EXPECT_EQ(requests[i + 1].header("Authorization"), "");
        }
        WriteOptions append;
        append.append = true;
        EXPECT_EQ(service->write("big.bin", "x", append).error().kind, ErrorKind::Unsupported);
    }

    TEST(OneDrive, ListsChildrenPageByPageAndFoldersBelowWhenRecursive)
    {
        RecordingServer* self = nullptr;
        RecordingServer server([&self](RecordedRequest const& request, httplib::Response& response) {
            std::string body = R"({"name":"x","folder":{}})";
            if (request.path == "/me/drive/root:/docs:/children" && !request.has_param("page"))
                body = R"({"value":[{"name":"a.txt","size":1,"file":{}},{"name":"sub","folder":{}}],)"
                       R"("@odata.nextLink":")"
                    + self->endpoint() + R"(/me/drive/root:/docs:/children?page=2"})";
            else if (request.path == "/me/drive/root:/docs:/children")
                body = R"({"value":[{"name":"b.txt","size":2,"file":{}}]})";
            else if (request.path == "/me/drive/root:/docs/sub:/children")
                body = R"({"value":[{"name":"c.txt","size":3,"file":{}}]})";
            response.set_content(body, "application/json");
        });
        self = &server;
        ASSERT_GT(server.port(), 0);
        auto service = open_drive(false, { { "access_token", "token-1" } }, server.endpoint());
        ASSERT_TRUE(service);
        EXPECT_EQ(listed(*service, "docs/", { 2, false }),
            (std::vector<std::string> { "docs/", "docs/a.txt", "docs/sub/", "docs/b.txt" }));
        EXPECT_EQ(listed(*service, "docs/", { 2, true }),
            (std::vector<std::string> { "docs/", "docs/a.txt", "docs/sub/", "docs/b.txt", "docs/sub/c.txt" }));
        for (auto const& request : server.requests()) {
            if (request.path == "/me/drive/root:/docs:/children" && !request.has_param("page")) {
                EXPECT_EQ(request.param("$top"), "2");
            }
        }
    }

    TEST(OneDrive, RemovingTheRootDeletesEachListedChildAndStopsAtTheFirstRefusal)
    {
        struct Case {
            std::string_view name;
            std::string refused; // the DELETE path answered 500, none when empty
            std::vector<std::string> deleted;
            bool fails;
        };
        Case const cases[] = {
            { "all deleted", "", { "/me/drive/root:/a.txt", "/me/drive/root:/sub", "/me/drive/root:/z.txt" }, false },
            { "the folder refused", "/me/drive/root:/sub", { "/me/drive/root:/a.txt", "/me/drive/root:/sub" }, true },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            RecordingServer server([&c](RecordedRequest const& request, httplib::Response& response) {
                if (request.method == "DELETE") {
                    response.status = request.path == c.refused ? 500 : 204;
                    return;
                }
                std::string body = R"({"name":"root","folder":{}})";
                if (request.path == "/me/drive/root/children")
                    body = R"({"value":[{"name":"a.txt","size":1,"file":{}},{"name":"sub","folder":{}},)"
                           R"({"name":"z.txt","size":2,"file":{}}]})";
                response.set_content(body, "application/json");
            });
            ASSERT_GT(server.port(), 0);
            auto service = open_drive(false, { { "access_token", "token-1" } }, server.endpoint());
            ASSERT_TRUE(service);
            auto const removed = service->remove_all("");
            EXPECT_EQ(removed.is_error(), c.fails);
            std::vector<std::string> deleted;
            for (auto const& request : server.requests()) {
                if (request.method == "DELETE")
                    deleted.push_back(request.path);
            }
            EXPECT_EQ(deleted, c.deleted);
        }
    }

    // The account's answers: tokens t1, t2, ... for successive renewals, each handing out the next refresh token;
    // the first file request with t1 is refused as expired.
    struct AliyunAccount {
        int renewals = 0;
        bool refused = false;

        void answer(RecordedRequest const& request, httplib::Response& response, std::string const& endpoint)
        {
            auto const body = parse_json(request.body).value_or(JsonValue {});
            if (request.path == "/oauth/access_token") {
                ++renewals;
                response.set_content(R"({"access_token":"t)" + std::to_string(renewals) + R"(","refresh_token":"r)"
                        + std::to_string(renewals + 1) + R"(","expires_in":7200})",
                    "application/json");
            } else if (request.path == "/adrive/v1.0/user/getDriveInfo") {
                response.set_content(R"({"default_drive_id":"d1","resource_drive_id":"d2"})", "application/json");
            } else if (request.header("Authorization") == "Bearer t1" && !refused) {
                refused = true;
                response.status = 401;
                response.set_content(R"({"code":"AccessTokenExpired","message":"expired"})", "application/json");
            } else if (request.path == "/adrive/v1.0/openFile/get_by_path") {
                if (member_text(body, "file_path") == "/box/in/a.txt")
                    response.set_content(R"({"file_id":"f1","type":"file","size":5})", "application/json");
                else {
                    response.status = 404;
                    response.set_content(R"({"code":"NotFound.File","message":"not found"})", "application/json");
                }
            } else if (request.path == "/adrive/v1.0/openFile/create" && member_text(body, "type") == "folder") {
                response.set_content(R"({"file_id":"id-)" + member_text(body, "name") + R"("})", "application/json");
            } else if (request.path == "/adrive/v1.0/openFile/create") {
                std::string parts;
                for (std::size_t i = 1; i <= json::member(body, "part_info_list")->as_array().size(); ++i)
                    parts += (i == 1 ? "" : ",") + std::string(R"({"part_number":)") + std::to_string(i)
                        + R"(,"upload_url":")" + endpoint + "/part/" + std::to_string(i) + "\"}";
                response.set_content(
                    R"({"file_id":"new","upload_id":"u1","part_info_list":[)" + parts + "]}", "application/json");
            } else {
                response.set_content("{}", "application/json");
            }
        }
    };

    // A loopback server answering as the account does; with `refused` set, no request is refused as expired.
    struct AliyunServer {
        explicit AliyunServer(bool refused) { account.refused = refused; }

        AliyunAccount account;
        RecordingServer server { [this](RecordedRequest const& request, httplib::Response& response) {
            account.answer(request, response, server.endpoint());
        } };
    };

    TEST(AliyunDrive, RenewsARefusedTokenWithTheRotatedRefreshTokenAndUsesTheChosenDrive)
    {
        AliyunServer aliyun(false);
        auto& server = aliyun.server;
        ASSERT_GT(server.port(), 0);
        auto service = open_drive(true,
            { { "client_id", "app" }, { "client_secret", "shh" }, { "refresh_token", "r1" },
                { "drive_type", "resource" }, { "root", "box" } },
            server.endpoint());
        ASSERT_TRUE(service);
        auto stat = service->stat("in/a.txt");
        ASSERT_FALSE(stat.is_error()) << stat.error().message;
        EXPECT_EQ(stat.value().content_length, 5u);
        EXPECT_FALSE(service->exists("in/b.txt").value());

        std::vector<std::string> refresh_tokens;
        for (auto const& request : server.requests()) {
            auto const body = parse_json(request.body).value_or(JsonValue {});
            if (request.path == "/oauth/access_token") {
                refresh_tokens.push_back(member_text(body, "refresh_token"));
                EXPECT_EQ(member_text(body, "grant_type"), "refresh_token");
                EXPECT_EQ(member_text(body, "client_id"), "app");
            } else if (request.path.starts_with("/adrive/v1.0/openFile/")) {
                EXPECT_EQ(member_text(body, "drive_id"), "d2");
            }
        }
        EXPECT_EQ(refresh_tokens, (std::vector<std::string> { "r1", "r2" }));
        EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer t2");
    }

    TEST(AliyunDrive, WritesThroughFoldersUploadPartsAndCompletion)
    {
        AliyunServer aliyun(true);
        auto& server = aliyun.server;
        ASSERT_GT(server.port(), 0);
        auto service = open_drive(
            true, { { "client_id", "app" }, { "client_secret", "shh" }, { "refresh_token", "r1" } }, server.endpoint());
        ASSERT_TRUE(service);
        WriteOptions options;
        options.chunk = 4;
        auto written = service->write("x/y/new.txt", "0123456789", options);
        ASSERT_FALSE(written.is_error()) << written.error().message;

        std::vector<std::string> folders;
        std::vector<std::string> parts;
        std::string completion;
        std::string created_parent;
        for (auto const& request : server.requests()) {
            auto const body = parse_json(request.body).value_or(JsonValue {});
            if (request.path == "/adrive/v1.0/openFile/create" && member_text(body, "type") == "folder")
                folders.push_back(member_text(body, "parent_file_id") + ">" + member_text(body, "name"));
            else if (request.path == "/adrive/v1.0/openFile/create")
                created_parent = member_text(body, "parent_file_id");
            else if (request.path.starts_with("/part/")) {
                parts.push_back(request.body);
                EXPECT_EQ(request.header("Authorization"), "");
            } else if (request.path == "/adrive/v1.0/openFile/complete")
                completion = member_text(body, "file_id") + "/" + member_text(body, "upload_id");
        }
        EXPECT_EQ(folders, (std::vector<std::string> { "root>x", "id-x>y" }));
        EXPECT_EQ(created_parent, "id-y");
        EXPECT_EQ(parts, (std::vector<std::string> { "0123", "4567", "89" }));
        EXPECT_EQ(completion, "new/u1");
    }

    TEST(AliyunDrive, CopiesAndRenamesTheFoundFileIntoTheTargetsFolder)
    {
        struct Case {
            std::string_view name;
            bool copy;
            std::string target;
            std::string endpoint;
            std::string fields; // file_id, to_parent_file_id, then new_name or auto_rename
        };
        Case const cases[] = {
            { "copy", true, "out/b.txt", "/adrive/v1.0/openFile/copy", "f1 id-out true" },
            { "rename", false, "out/c.txt", "/adrive/v1.0/openFile/move", "f1 id-out c.txt" },
            { "missing source", false, "out/c.txt", "", "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            AliyunServer aliyun(true);
            auto& server = aliyun.server;
            ASSERT_GT(server.port(), 0);
            auto service = open_drive(true,
                { { "client_id", "app" }, { "client_secret", "shh" }, { "refresh_token", "r1" }, { "root", "box" } },
                server.endpoint());
            ASSERT_TRUE(service);
            auto const source = c.endpoint.empty() ? "in/none.txt" : "in/a.txt";
            auto const done = c.copy ? service->copy(source, c.target) : service->rename(source, c.target);
            EXPECT_EQ(done.is_error(), c.endpoint.empty());
            std::string fields;
            for (auto const& request : server.requests()) {
                if (c.endpoint.empty() || request.path != c.endpoint)
                    continue;
                auto const body = parse_json(request.body).value_or(JsonValue {});
                auto const* rename = json::member(body, "auto_rename");
                fields = member_text(body, "file_id") + " " + member_text(body, "to_parent_file_id") + " "
                    + (rename ? std::string(rename->as_bool() ? "true" : "false") : member_text(body, "new_name"));
            }
            EXPECT_EQ(fields, c.fields);
        }
    }

    TEST(DriveSettings, RefuseMissingCredentials)
    {
        auto onedrive = open_onedrive_service({});
        ASSERT_TRUE(onedrive.is_error());
        EXPECT_EQ(onedrive.error().message, "the onedrive service needs an `access_token`");
        auto aliyun = open_aliyun_drive_service({ { "client_id", "app" }, { "refresh_token", "r" } });
        ASSERT_TRUE(aliyun.is_error());
        EXPECT_EQ(aliyun.error().message, "the aliyun-drive service needs a `client_secret`");
        auto drive_type = open_aliyun_drive_service(
            { { "client_id", "a" }, { "client_secret", "b" }, { "refresh_token", "c" }, { "drive_type", "album" } });
        ASSERT_TRUE(drive_type.is_error());
        EXPECT_EQ(drive_type.error().kind, ErrorKind::ConfigInvalid);
    }

} // namespace
} // namespace platform::storage::remote
