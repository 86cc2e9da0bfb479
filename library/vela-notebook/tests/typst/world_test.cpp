/*
 * Checks how a TypstWorld finds its files and packages and what the SVG, PDF and PNG exports
 * return, including after a compile was killed or timed out. The path test only computes a path;
 * the fixture tests run compiles on the process-wide engine. Because engine settings, environment
 * variables and the working folder belong to the whole process, the tests change them through
 * guards that restore them when a scope ends.
 */
#include "vela_notebook/typst/world.hpp"

#include "typst/shared_compiler.hpp"
#include "typst/typst_fixture.hpp"

#include <vela_notebook/typst/engine.hpp>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace vela_notebook::typst;
using namespace vela_notebook::typst::testing;

// The vela: prefix, with or without a leading slash, counts only at the start of the path and only
// when a slash follows it. Other paths come back unchanged as the error text. The base is the
// folder named by the environment variable, or the current folder when the variable is unset.
TEST(TypstResourcePath, JoinsTheRestToTheResourceFolder)
{
    struct Case {
        char const* path;
        char const* expected; ///< below the resource folder; null for an error whose text is the path
    };
    Case const cases[] = {
        { "/vela:/logo.svg", "logo.svg" },
        { "vela:/images/logo.svg", "images/logo.svg" },
        { "/vela:logo.svg", nullptr }, // no separator: an ordinary file name
        { "/images/vela:/logo.svg", nullptr },
        { "", nullptr },
    };
    std::error_code error;
    auto const current = std::filesystem::current_path(error);
    ASSERT_FALSE(error);
    for (auto const& folder : { std::optional<std::string>("/srv/resources"), std::optional<std::string>() }) {
        // Lives for one round of the loop, so the variable is restored before the next folder is
        // tried; the empty optional removes it.
        EnvironmentVariable resources("VELA_TYPST_RESOURCE_DIR", folder);
        std::filesystem::path const base = folder ? std::filesystem::path(*folder) : current;
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.path) + " in " + base.string());
            auto path = typst_resource_path(c.path);
            if (c.expected == nullptr) {
                ASSERT_TRUE(path.is_error());
                EXPECT_EQ(path.error().to_string(), c.path);
            } else {
                ASSERT_FALSE(path.is_error()) << path.error().to_string();
                EXPECT_EQ(path.value(), base / c.expected);
            }
        }
    }
}

// Compiles with the process-wide engine; every test sets the engine's package folders to its own.
class TypstWorldCompile : public ::testing::Test {
protected:
    // Points both package folders into a fresh temporary folder, so packages installed on the
    // machine cannot influence a result. The other settings keep their defaults.
    void SetUp() override
    {
        ASSERT_FALSE(m_cache.path().empty());
        auto settings = default_engine_settings();
        settings.cache_dir = m_cache.path() / "cache";
        settings.data_dir = m_cache.path() / "data";
        m_settings.emplace(std::move(settings));
    }

    // Must stay declared before m_settings: members are destroyed in reverse order, so the engine
    // drops these folders before they are deleted.
    TemporaryFolder m_cache;
    // Optional because the guard changes the engine as soon as it is constructed, which has to
    // wait until SetUp has prepared the settings.
    std::optional<EngineSettingsGuard> m_settings;
};

// Three prefixes lead to three folders: vela: to the resources, ~ to HOME, and a plain path to the
// world's root. Climbing out with ".." is refused for all three with the same message.
TEST_F(TypstWorldCompile, ReadsResourcesHomeFilesAndRootFilesButNothingAbove)
{
    // Column 7 is the opening quote of the path, after the six characters of "#read(".
    constexpr std::string_view outside_root
        = "failed to load file (access denied) at line 1, column 7\nhint: cannot read file outside of project root";
    TemporaryFolder root;
    TemporaryFolder home;
    TemporaryFolder resources;
    write_file(resources.path() / "logo.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\"/></svg>");
    write_file(home.path() / "x.csv", "name,count\nada,3\n");
    write_file(root.path() / "notes" / "local.txt", "local");
    // The variables are set after the folders they name were created, and are restored before
    // those folders are removed.
    EnvironmentVariable resource_dir("VELA_TYPST_RESOURCE_DIR", resources.path().string());
    EnvironmentVariable home_dir("HOME", home.path().string());

    struct Case {
        char const* source;
        std::string failure; ///< empty when the document compiles
    };
    Case const cases[] = {
        { "#image(\"vela:/logo.svg\", width: 1cm)", "" },
        { "#let rows = csv(\"~/x.csv\")\n#if rows.at(1).at(1) != \"3\" { panic(rows) }", "" },
        { "#if read(\"notes/local.txt\") != \"local\" { panic(\"wrong\") }", "" },
        { "#read(\"../../etc/passwd\")", std::string(outside_root) },
        { "#read(\"~/../../../etc/passwd\")", std::string(outside_root) },
        { "#read(\"vela:/../../../../etc/passwd\")", std::string(outside_root) },
        { "#read(\"~/absent.csv\")", "file not found (searched at " + (home.path() / "absent.csv").string() + ")" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto world = TypstWorld::from_string(c.source);
        // Plain paths are resolved against this root, which is how notes/local.txt is found.
        world.root = root.path();
        auto svg = typst_export_svg(world);
        if (c.failure.empty()) {
            EXPECT_FALSE(svg.is_error()) << svg.error().message;
        } else {
            ASSERT_TRUE(svg.is_error());
            EXPECT_EQ(svg.error().message, c.failure);
            EXPECT_EQ(svg.error().kind, DiagnosticKind::Error);
        }
    }
}

// With neither a root nor the variable set, a plain path and a vela: path both end up in the
// working folder. The two files hold different texts, so mixing them up would trigger the panic.
TEST_F(TypstWorldCompile, WithoutRootOrResourceFolderReadsFromTheCurrentFolder)
{
    TemporaryFolder folder;
    write_file(folder.path() / "here.txt", "current");
    write_file(folder.path() / "logo.txt", "resource");
    // Declared after the folder so that the process leaves it before it is deleted.
    CurrentFolder const current(folder.path());
    ASSERT_TRUE(current.changed());
    EnvironmentVariable resources("VELA_TYPST_RESOURCE_DIR", std::nullopt);
    auto svg = typst_export_svg(TypstWorld::from_string(
        "#if read(\"here.txt\") != \"current\" or read(\"vela:/logo.txt\") != \"resource\" { panic(\"wrong\") }"));
    EXPECT_FALSE(svg.is_error()) << svg.error().message;
}

TEST_F(TypstWorldCompile, ImportsAPackageFromTheCacheWithoutDownloading)
{
    // One package goes into the cache folder and the other into the data folder, so the document
    // compiles only if both places are searched.
    write_package(m_cache.path() / "cache", "greeting", "0.1.0", "#let greet(name) = \"Hello, \" + name");
    write_package(m_cache.path() / "data", "local-only", "1.0.0", "#let answer = 42");
    auto svg = typst_export_svg(TypstWorld::from_string("#import \"@preview/greeting:0.1.0\": greet\n"
                                                        "#import \"@preview/local-only:1.0.0\": answer\n"
                                                        "#if greet(\"Ada\") != \"Hello, Ada\" or answer != 42 "
                                                        "{ panic(\"wrong\") }"));
    EXPECT_FALSE(svg.is_error()) << svg.error().message;
}

// The three exports must report the same single message for the same world, so the place does not
// depend on the output format.
TEST_F(TypstWorldCompile, ReportsTheFirstOfTwoSyntaxErrorsWithItsPlace)
{
    // The second error only follows from the first.
    auto const world = TypstWorld::from_string("#let x = (\nHello #foo");
    auto svg = typst_export_svg(world);
    ASSERT_TRUE(svg.is_error());
    EXPECT_EQ(svg.error().message, "unclosed delimiter at line 1, column 10");
    auto pdf = typst_export_pdf(world);
    ASSERT_TRUE(pdf.is_error());
    EXPECT_EQ(pdf.error().message, "unclosed delimiter at line 1, column 10");
    auto png = typst_export_png(world);
    ASSERT_TRUE(png.is_error());
    EXPECT_EQ(png.error().message, "unclosed delimiter at line 1, column 10");

    // Hyphens are allowed in Typst names, so a-b is read as one unknown variable. It starts at
    // column 2, after the hash, and the hint follows the place on a line of its own.
    auto hinted = typst_export_svg(TypstWorld::from_string("ok\n#a-b"));
    ASSERT_TRUE(hinted.is_error());
    EXPECT_EQ(hinted.error().message,
        "unknown variable: a-b at line 2, column 2\nhint: if you meant to use subtraction, try adding spaces around "
        "the minus sign: `a - b`");
}

TEST_F(TypstWorldCompile, StacksPagesWithoutAGap)
{
    auto const world
        = TypstWorld::from_string("#set page(width: 100pt, height: 50pt)\nA #pagebreak() B #pagebreak() C");
    auto png = typst_export_png(world);
    ASSERT_FALSE(png.is_error()) << png.error().message;
    // Three pages of 50pt make 150pt in height and the width stays 100pt; at two pixels per point
    // that is 200 by 300. A gap between pages would make the image taller.
    EXPECT_EQ(png_size(png.value()), (std::pair<std::uint32_t, std::uint32_t> { 200, 300 }));
    auto pdf = typst_export_pdf(world);
    ASSERT_FALSE(pdf.is_error()) << pdf.error().message;
    EXPECT_EQ(std::string(pdf.value().begin(), pdf.value().begin() + 5), "%PDF-");
}

// Uses a named pipe to hold a compile at a known point: the engine's read of it blocks until a
// writer appears, so the kill is certain to land in the middle of a compile.
TEST_F(TypstWorldCompile, AnEngineKilledMidCompileIsAPanicAndTheNextCompileWorks)
{
    TemporaryFolder root;
    auto const pipe = root.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto const compiler = shared_compiler();
    // The version is asked for before the process id is read; the test relies on a helper process
    // running from then on.
    ASSERT_FALSE(compiler->version().is_error());
    auto const helper = compiler->helper_process_id();
    ASSERT_TRUE(helper.has_value());

    // Written by the compiling thread and read here only after the join, so it needs no lock.
    std::optional<TypstResult<std::string>> killed;
    std::jthread compiling([&root, &killed] {
        auto world = TypstWorld::from_string("#read(\"pipe\")");
        world.root = root.path();
        killed.emplace(typst_export_svg(world));
    });
    // Opening the pipe for writing returns once the engine opened it for reading, inside the compile.
    int const writer = open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(kill(*helper, SIGKILL), 0);
    compiling.join();
    // Closed only after the join: closing it before the kill could give the engine an end of file
    // and let the read finish normally.
    close(writer);

    ASSERT_TRUE(killed.has_value());
    ASSERT_TRUE(killed->is_error());
    EXPECT_EQ(killed->error().kind, DiagnosticKind::Panic);
    // The dead helper must not be reused, so this compile succeeds only if the engine recovers by
    // itself.
    auto next = typst_export_svg(TypstWorld::from_string("Hello"));
    EXPECT_FALSE(next.is_error()) << next.error().message;
}

TEST_F(TypstWorldCompile, StopsACompileAtTheWorldsTimeLimit)
{
    using namespace std::chrono_literals;
    struct Case {
        // Both limits are held in milliseconds, so 1s arrives as 1000 ms; the message must still
        // name it as "1 s", while 300 stays "300 ms".
        std::chrono::milliseconds limit;
        char const* message;
    };
    Case const cases[] = {
        { 300ms, "the compile ran longer than 300 ms and was stopped" },
        { 1s, "the compile ran longer than 1 s and was stopped" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto world = TypstWorld::from_string("#for i in range(100000) { for j in range(100000) { } }");
        world.time_limit = c.limit;
        auto svg = typst_export_svg(world);
        ASSERT_TRUE(svg.is_error());
        // Compares the kind too: running out of time is an ordinary Error, unlike the Panic of a
        // killed engine.
        EXPECT_EQ(svg.error(), (Diagnostic { c.message, DiagnosticKind::Error }));
        // Repeated after each limit, since a stopped compile must leave the shared engine usable.
        auto next = typst_export_svg(TypstWorld::from_string("Hello"));
        EXPECT_FALSE(next.is_error()) << next.error().message;
    }
}

} // namespace
