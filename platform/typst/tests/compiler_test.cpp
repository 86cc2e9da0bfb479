/*
 * Runs the compiler against a real helper process and checks what its callers rely on: the output
 * formats, errors with their places, file access through the root, in-memory files and mounts,
 * time and memory limits, and recovery when the helper ends. The helper starts with the first
 * request, so a test that needs its process id asks for the version first. Tests that need other
 * paths, a memory limit or an environment build a compiler of their own. The recompile tests
 * compare a compiler that has served earlier documents with a fresh one.
 */
#include "platform/typst/compiler.hpp"

#include "helper_process.hpp"
#include "platform/typst/png.hpp"
#include "project_paths.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace platform::typst;

// Returns a new value each time, so a test can change single fields, such as the memory limit,
// without affecting the others.
HelperPaths test_paths()
{
    return HelperPaths { NODE_EXECUTABLE_PATH, helper_script_path(PROJECT_SOURCE_ROOT), PROJECT_NPM_MODULES_DIR, {} };
}

// The set width decides the PNG widths expected below. Elsewhere this is a quick document that
// must compile, often to show that the compiler still serves after a failure.
std::string const small_page = "#set page(width: 4cm, height: auto)\nHello";

// Sets the source alone; the other fields keep their defaults until a test fills them in.
CompileRequest request_of(std::string source)
{
    CompileRequest request;
    request.main_source = std::move(source);
    return request;
}

// The SVG text after an optional XML prolog.
std::string_view after_prolog(std::string_view svg)
{
    if (svg.substr(0, 5) == "<?xml") {
        svg.remove_prefix(std::min(svg.size(), svg.find("?>") + 2));
        while (!svg.empty() && (svg.front() == '\n' || svg.front() == '\r' || svg.front() == ' '))
            svg.remove_prefix(1);
    }
    return svg;
}

using test_support::TemporaryFolder;

// Replaces a file that exists already, which the test of repeated reads needs. The unnamed stream
// is closed at the end of its statement, so the text is written out before the next compile.
void write_file(std::filesystem::path const& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// GoogleTest makes a new fixture object for each test, so no test sees a helper left by another.
class TypstCompiler : public ::testing::Test {
protected:
    Compiler m_compiler { test_paths() };
};

TEST_F(TypstCompiler, CompilesToSvgPdfAndPng)
{
    auto svg = m_compiler.compile_svg(request_of(small_page));
    ASSERT_FALSE(svg.is_error()) << svg.error().message;
    EXPECT_EQ(after_prolog(svg.value()).substr(0, 4), "<svg") << svg.value().substr(0, 100);

    auto pdf = m_compiler.compile_pdf(request_of(small_page));
    ASSERT_FALSE(pdf.is_error()) << pdf.error().message;
    // The next check reads five bytes, so the size must be above 4.
    ASSERT_GT(pdf.value().size(), 4u);
    EXPECT_EQ(std::string(pdf.value().begin(), pdf.value().begin() + 5), "%PDF-");
    // Binary bytes survive the trip (the PDF's second line is a comment of bytes above 127).
    EXPECT_NE(std::find_if(pdf.value().begin(), pdf.value().end(), [](std::uint8_t byte) { return byte > 127; }),
        pdf.value().end());

    // 4 cm is 113.39 points: 227 pixels at 2 pixels per point, 113 at 1.
    for (auto [scale, width] : { std::pair { 2.0, 227u }, std::pair { 1.0, 113u } }) {
        SCOPED_TRACE(scale);
        auto png = svg_to_png(svg.value(), scale);
        ASSERT_FALSE(png.is_error()) << png.error().message;
        // The width lies in bytes 16 to 19, after 8 bytes of signature, 4 of chunk length and 4 of
        // chunk type.
        ASSERT_GT(png.value().size(), 24u);
        EXPECT_EQ(std::memcmp(png.value().data(), "\x89PNG\r\n\x1a\n", 8), 0);
        // The IHDR chunk's width, big-endian, right after the signature and chunk header.
        auto const* ihdr = png.value().data() + 16;
        // Put together byte by byte, so the byte order of the machine does not matter: 227 is
        // stored as 00 00 00 E3, and only the last byte adds to it.
        unsigned const png_width = (unsigned { ihdr[0] } << 24) | (unsigned { ihdr[1] } << 16)
            | (unsigned { ihdr[2] } << 8) | unsigned { ihdr[3] };
        EXPECT_EQ(png_width, width);
    }
}

TEST_F(TypstCompiler, ReportsTheEngineVersion)
{
    auto version = m_compiler.version();
    ASSERT_FALSE(version.is_error()) << version.error().message;
    unsigned major = 0;
    unsigned minor = 0;
    ASSERT_EQ(std::sscanf(version.value().c_str(), "%u.%u", &major, &minor), 2) << version.value();
    // Accepts 0.13 and later as well as any major version from 1 on. For "0.13.1", sscanf reads 0
    // and 13 and leaves the rest.
    EXPECT_TRUE(major > 0 || minor >= 13) << version.value();
}

// Each source is compiled to SVG and to PDF, since both ways must report the same message and
// place.
TEST_F(TypstCompiler, ReportsTheFirstDiagnosticWithItsPlaceAndHints)
{
    struct Case {
        char const* source;
        char const* message;
        std::size_t diagnostic_count;
        std::optional<Location> location;
        std::vector<std::string> hints;
    };
    Case const cases[] = {
        { "#let x = (", "unclosed delimiter", 1, Location { "", true, 1, 10 }, {} },
        // Two errors: the first one is the message (the later ones follow from it), both are listed.
        { "#let x = (\nHello #foo", "unclosed delimiter", 2, Location { "", true, 1, 10 }, {} },
        // The engine's hint about the root is not part of the message.
        { "#read(\"../../etc/passwd\")", "failed to load file (access denied)", 1, Location { "", true, 1, 7 },
            { "cannot read file outside of project root" } },
        { "ok\n  #unknown-name", "unknown variable: unknown-name", 1, Location { "", true, 2, 4 },
            { "if you meant to use subtraction, try adding spaces around the minus sign: `unknown - name`" } },
        { "#panic(\"stop here\")", "panicked with: \"stop here\"", 1, Location { "", true, 1, 2 }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto svg = m_compiler.compile_svg(request_of(c.source));
        ASSERT_TRUE(svg.is_error());
        EXPECT_EQ(svg.error().message, c.message);
        EXPECT_EQ(svg.error().diagnostics.size(), c.diagnostic_count);
        // The size check above does not end the test when it fails, and front() on an empty vector
        // is undefined.
        if (!svg.error().diagnostics.empty()) {
            EXPECT_EQ(svg.error().diagnostics.front(), c.message);
        }
        // Ends the test when there is no location, because the lines below dereference it.
        ASSERT_TRUE(svg.error().location.has_value());
        EXPECT_EQ(svg.error().location->path, c.location->path);
        EXPECT_EQ(svg.error().location->main, c.location->main);
        EXPECT_EQ(svg.error().location->line, c.location->line);
        EXPECT_EQ(svg.error().location->column, c.location->column);
        EXPECT_EQ(svg.error().hints, c.hints);
        auto pdf = m_compiler.compile_pdf(request_of(c.source));
        ASSERT_TRUE(pdf.is_error());
        EXPECT_EQ(pdf.error().message, c.message);
        EXPECT_EQ(pdf.error().location, svg.error().location);
    }
    // The helper keeps serving after failures.
    EXPECT_FALSE(m_compiler.compile_svg(request_of(small_page)).is_error());
}

TEST_F(TypstCompiler, GivesTheDocumentItsInputsFilesAndRoot)
{
    // mkdtemp writes the final name over the six X characters, so this must be a writable array,
    // and the path is taken from it only afterwards.
    char folder_pattern[] = "/tmp/typst-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder_pattern), nullptr);
    std::filesystem::path const folder = folder_pattern;
    std::ofstream(folder / "on-disk.txt") << "from disk";

    // Each document panics unless it sees exactly what the request gave it.
    CompileRequest request = request_of(R"(#let expect(a, b) = if a != b { panic(repr(a) + " != " + repr(b)) }
#expect(sys.inputs.at("name"), "Ada \"Quote\" ✓")
#expect(read("given.txt"), "in memory\n")
#expect(read("/nested/data.bin", encoding: none), bytes((0, 255, 10)))
#expect(read("on-disk.txt"), "from disk")
ok)");
    // The root makes on-disk.txt readable; the other two files exist only in the request.
    request.root = folder;
    request.inputs = { { "name", "Ada \"Quote\" ✓" } };
    // One path is relative and one starts at the root. The byte 255 never occurs in UTF-8, so the
    // second file shows that contents are carried as bytes and not as text.
    request.files = {
        { "given.txt", { 'i', 'n', ' ', 'm', 'e', 'm', 'o', 'r', 'y', '\n' } },
        { "/nested/data.bin", { 0, 255, 10 } },
    };
    auto svg = m_compiler.compile_svg(request);
    EXPECT_FALSE(svg.is_error()) << svg.error().message;

    // In-memory files do not outlive their request.
    CompileRequest later = request_of("#read(\"given.txt\")");
    // The root is the same as before, so only the absence of the in-memory file can make this read
    // fail.
    later.root = folder;
    auto missing = m_compiler.compile_svg(later);
    ASSERT_TRUE(missing.is_error());
    EXPECT_NE(missing.error().message.find("not found"), std::string::npos) << missing.error().message;

    // With an error code remove_all reports failure without throwing, so a failed clean-up does
    // not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST_F(TypstCompiler, CompilesATextAsTheMainFileItStandsFor)
{
    TemporaryFolder root;
    write_file(root.path() / "chapters" / "style.typ", "#let hello = [Hi]\n");
    write_file(root.path() / "chapters" / "broken.typ", "#let hello = [Hi]\n#let broken = (\n");
    // Were this text compiled in place of the request's, the import of broken.typ below would
    // never be seen and no error would come.
    write_file(root.path() / "chapters" / "one.typ", "on disk, not compiled");

    // The text stands in for chapters/one.typ: its neighbour resolves beside it, not at the root.
    CompileRequest request = request_of("#import \"style.typ\": hello\n#hello");
    request.root = root.path();
    request.main_path = "/chapters/one.typ";
    auto svg = m_compiler.compile_svg(request);
    EXPECT_FALSE(svg.is_error()) << svg.error().message;

    // An error in another file names that file, below the root.
    request.main_source = "#import \"broken.typ\": broken\n";
    auto failed = m_compiler.compile_svg(request);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message, "unclosed delimiter");
    ASSERT_TRUE(failed.error().location.has_value());
    EXPECT_EQ(failed.error().location, (Location { "chapters/broken.typ", false, 2, 15 }));

    // The file on disk is not changed, and is itself again for the next compile.
    EXPECT_EQ(test_support::read_file(root.path() / "chapters" / "one.typ"), "on disk, not compiled");
    // This document has no main path, so it names the file from the root. It panics with the text
    // it found, so a wrong text shows up in the failure message.
    CompileRequest reader
        = request_of("#let text = read(\"chapters/one.typ\")\n#if text != \"on disk, not compiled\" { panic(text) }");
    reader.root = root.path();
    auto read = m_compiler.compile_svg(reader);
    EXPECT_FALSE(read.is_error()) << read.error().message;

    // The path starts at the root, so a single step up already leaves it. The message quotes the
    // path as it was given.
    request.main_path = "/../outside.typ";
    auto outside = m_compiler.compile_svg(request);
    ASSERT_TRUE(outside.is_error());
    EXPECT_EQ(outside.error().message, "the main file \"/../outside.typ\" is outside the root");
}

// Each case is one document that either compiles or must fail with an exact message, so the table
// also fixes the wording that callers see.
TEST_F(TypstCompiler, ServesMountedFoldersWithoutLeavingThem)
{
    TemporaryFolder root;
    TemporaryFolder home;
    TemporaryFolder resources;
    // With an empty path, the files below would be written relative to the working folder.
    ASSERT_FALSE(root.path().empty() || home.path().empty() || resources.path().empty());
    write_file(home.path() / "x.csv", "a,b\n1,2\n");
    // The file is read by a relative name, so the import works only if that name is looked up
    // beside part.typ in the mounted folder.
    write_file(home.path() / "lib" / "part.typ", "#let part = read(\"data.txt\")");
    write_file(home.path() / "lib" / "data.txt", "beside part");
    write_file(resources.path() / "logo.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
        "height=\"10\"/></svg>");
    write_file(root.path() / "plain.txt", "in the root");

    struct Case {
        char const* source;
        std::string failure; ///< empty when the document compiles
    };
    // For a missing file the message names the real place on disk, not the mounted name. Paths
    // that climb out of a mount or the root are denied instead, whether or not the target exists.
    Case const cases[] = {
        { "#if read(\"~/x.csv\") != \"a,b\\n1,2\\n\" { panic(\"wrong\") }", "" },
        { "#image(\"res:/logo.svg\")", "" },
        // A mounted source reads its neighbours through the mount as well.
        { "#import \"~/lib/part.typ\": part\n#if part != \"beside part\" { panic(part) }", "" },
        { "#if read(\"/plain.txt\") != \"in the root\" { panic(\"wrong\") }", "" },
        // "res:" glued to a name is a plain file name below the root.
        { "#read(\"res:logo.svg\")", "file not found (searched at " + (root.path() / "res:logo.svg").string() + ")" },
        { "#read(\"~/missing.csv\")", "file not found (searched at " + (home.path() / "missing.csv").string() + ")" },
        { "#read(\"~/../../etc/passwd\")", "failed to load file (access denied)" },
        { "#read(\"../../etc/passwd\")", "failed to load file (access denied)" },
        { "#read(\"res:/../../../etc/passwd\")", "failed to load file (access denied)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        CompileRequest request = request_of(c.source);
        request.root = root.path();
        // Both mounts are set for every case, so the cases that use neither show that ordinary
        // paths still go to the root.
        request.mounts = { { "~", home.path() }, { "res:", resources.path() } };
        auto svg = m_compiler.compile_svg(request);
        if (c.failure.empty()) {
            EXPECT_FALSE(svg.is_error()) << svg.error().message;
        } else {
            ASSERT_TRUE(svg.is_error());
            EXPECT_EQ(svg.error().message, c.failure);
        }
    }

    // Without the mount, the same path is an ordinary one below the root.
    CompileRequest unmounted = request_of("#read(\"~/x.csv\")");
    unmounted.root = root.path();
    auto svg = m_compiler.compile_svg(unmounted);
    ASSERT_TRUE(svg.is_error());
    EXPECT_EQ(svg.error().message, "file not found (searched at " + (root.path() / "~" / "x.csv").string() + ")");
}

// The document panics with the file's text, which brings that text back in the error message. The
// same request is sent twice and only the file changes between the two, so contents kept from the
// first compile would show up as "first" in the second message.
TEST_F(TypstCompiler, ReadsFilesAfreshForEveryCompile)
{
    TemporaryFolder home;
    write_file(home.path() / "value.txt", "first");
    CompileRequest request = request_of("#panic(read(\"~/value.txt\"))");
    request.mounts = { { "~", home.path() } };
    auto first = m_compiler.compile_svg(request);
    ASSERT_TRUE(first.is_error());
    EXPECT_EQ(first.error().message, "panicked with: \"first\"");
    write_file(home.path() / "value.txt", "second");
    auto second = m_compiler.compile_svg(request);
    ASSERT_TRUE(second.is_error());
    EXPECT_EQ(second.error().message, "panicked with: \"second\"");
}

// A named pipe holds the helper at a known point: opening and reading it block until the other
// side acts, so the kill lands inside the compile and neither before nor after it.
TEST_F(TypstCompiler, FailsACompileWhoseHelperIsKilledAndServesTheNext)
{
    TemporaryFolder root;
    auto const pipe = root.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Starts the helper, so that its process id is known before the compile begins.
    ASSERT_FALSE(m_compiler.version().is_error());
    auto const helper = m_compiler.helper_process_id();
    ASSERT_TRUE(helper.has_value());

    // Written by the thread and read only after join(), so the two need no lock.
    std::optional<Result<std::string>> stopped;
    std::jthread compiling([this, &root, &stopped] {
        CompileRequest request = request_of("#read(\"pipe\")");
        request.root = root.path();
        stopped.emplace(m_compiler.compile_svg(request));
    });
    // Opening the pipe for writing returns once the helper opened it for reading: it is inside the compile then.
    int const writer = open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The writer is open but has sent nothing, so the helper cannot have finished reading the file
    // and cannot have completed the compile.
    ASSERT_EQ(kill(*helper, SIGKILL), 0);
    compiling.join();
    close(writer);

    ASSERT_TRUE(stopped.has_value());
    ASSERT_TRUE(stopped->is_error());
    // The helper had begun this request, so the caller gets the failure. A request that a dead
    // helper never acknowledged is sent again instead, which another test below checks.
    EXPECT_EQ(stopped->error().kind, ErrorKind::HelperStopped);
    auto next = m_compiler.compile_svg(request_of(small_page));
    EXPECT_FALSE(next.is_error()) << next.error().message;
    // A different id proves that the second compile ran in a new process.
    EXPECT_NE(m_compiler.helper_process_id(), helper);
}

TEST(TypstHelperProcess, RefusesAnAnswerPastTheLineLimit)
{
    // Two mebibytes without a line end, then one: the first is refused at one mebibyte, wherever its end would be.
    auto started = HelperProcess::start("/bin/sh", { "-c", "head -c 2097152 /dev/zero | tr '\\0' x; echo; echo ok" });
    ASSERT_FALSE(started.is_error()) << started.error().message;
    auto& helper = *started.value();
    auto const long_line = helper.read_line({}, std::size_t { 1 } << 20);
    ASSERT_TRUE(long_line.is_error());
    EXPECT_EQ(long_line.error().message, "the Typst helper's answer is longer than 1 MiB");
    // The refusal does not throw away what has arrived: the same line is asked for again with a
    // limit of 4 MiB and comes back whole, 2 MiB long.
    auto const short_line = started.value()->read_line({}, std::size_t { 4 } << 20);
    ASSERT_FALSE(short_line.is_error()) << short_line.error().message;
    EXPECT_EQ(short_line.value().size(), std::size_t { 2 } << 20);
}

TEST(TypstHelperAnswers, RefusesANestingBombAsAnUnreadableAnswer)
{
    // A helper that acknowledges the first request and answers it with a megabyte of nested arrays.
    TemporaryFolder folder;
    auto const script = folder.path() / "helper.sh";
    // The script plays just enough of the helper: it takes one request line, acknowledges it, and
    // writes the answer in pieces. The only line feed comes after the closing brace, so all the
    // brackets form one line. The last read keeps the shell alive until the compiler closes the
    // channel.
    write_file(script,
        "read request\n"
        "printf '{\"received\":true,\"id\":1}\\n'\n"
        "printf '{\"id\":1,\"version\":'\n"
        "head -c 524288 /dev/zero | tr '\\0' '['\n"
        "head -c 524288 /dev/zero | tr '\\0' ']'\n"
        "printf '}\\n'\n"
        "read next\n");
    // The shell stands in Node's place and runs the script above.
    Compiler compiler(HelperPaths { "/bin/sh", script, folder.path(), {} });
    auto const version = compiler.version();
    ASSERT_TRUE(version.is_error());
    // Checks only the beginning of the message, and prints 100 characters at most when it fails,
    // because the answer it quotes is about a megabyte long.
    EXPECT_TRUE(
        version.error().message.starts_with("the Typst helper gave an unreadable answer: {\"id\":1,\"version\":[[["))
        << version.error().message.substr(0, 100);
}

TEST(TypstCompilerMemory, StopsACompilePastTheMemoryLimitAndServesTheNext)
{
    auto paths = test_paths();
    // 768 shifted left by 20 is 805306368 bytes, which the message below gives back as 768 MiB.
    paths.memory_limit = std::size_t { 768 } << 20;
    Compiler compiler(paths);
    // Shows that the engine starts and answers within the limit, so the failure below comes from
    // the document.
    ASSERT_FALSE(compiler.version().is_error());
    // An array of a few hundred million numbers: gigabytes, taken within a second or two.
    auto const grown = compiler.compile_svg(request_of("#let a = range(300000000)\n#a.len()"));
    ASSERT_TRUE(grown.is_error());
    // The helper ends in this case too, but the kind must set a lack of memory apart from
    // HelperStopped, which a helper killed from outside gives.
    EXPECT_EQ(grown.error().kind, ErrorKind::OutOfMemory);
    EXPECT_EQ(grown.error().message, "the compile used more than 768 MiB of memory and was stopped");
    auto next = compiler.compile_svg(request_of(small_page));
    EXPECT_FALSE(next.is_error()) << next.error().message;
}

TEST_F(TypstCompiler, RestartsAHelperThatDiedAndReapsItAtTheEnd)
{
    ASSERT_FALSE(m_compiler.helper_process_id().has_value()); // nothing starts before the first request
    ASSERT_FALSE(m_compiler.version().is_error());
    auto const first = m_compiler.helper_process_id();
    ASSERT_TRUE(first.has_value());

    // The helper is idle when it is killed, so no request is lost, and the next one must succeed
    // without the caller noticing.
    ASSERT_EQ(kill(*first, SIGKILL), 0);
    auto version = m_compiler.version();
    ASSERT_FALSE(version.is_error()) << version.error().message;
    auto const second = m_compiler.helper_process_id();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);

    // An optional lets the test run the compiler's destructor at a chosen point, through reset(),
    // and look at the process afterwards.
    std::optional<Compiler> short_lived(std::in_place, test_paths());
    ASSERT_FALSE(short_lived->version().is_error());
    auto const pid = short_lived->helper_process_id();
    ASSERT_TRUE(pid.has_value());
    // Signal 0 delivers nothing; it only tells whether the process exists.
    ASSERT_EQ(kill(*pid, 0), 0);
    // Destroying the compiler stops and reaps its helper: no process, not even a zombie, is left.
    short_lived.reset();
    errno = 0;
    // A zombie still counts as existing for kill(), so ESRCH shows that the helper was reaped and
    // not merely ended.
    EXPECT_EQ(kill(*pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// Each document carries its thread's number in its source and again in its inputs, and panics when
// the two differ. A request or an answer that reached the wrong thread would therefore show up as
// an error.
TEST_F(TypstCompiler, ServesSeveralThreadsOneRequestAtATime)
{
    constexpr int thread_count = 4;
    constexpr int requests_per_thread = 3;
    // Has its full size before the threads start, and each thread writes only its own element, so
    // no lock is needed.
    std::vector<std::string> failures(thread_count);
    {
        // The destructor of a jthread joins it, so all the threads have finished when this block
        // ends and the failures can be read.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < thread_count; ++thread) {
            threads.emplace_back([this, thread, &failures] {
                for (int round = 0; round < requests_per_thread; ++round) {
                    CompileRequest request = request_of("#if sys.inputs.at(\"thread\") != \"" + std::to_string(thread)
                        + "\" { panic(\"crossed\") }\nok");
                    request.inputs = { { "thread", std::to_string(thread) } };
                    auto svg = m_compiler.compile_svg(request);
                    // Collects the messages instead of stopping, so one failure does not hide
                    // those of later rounds.
                    if (svg.is_error())
                        failures[thread] += svg.error().message + "; ";
                }
            });
        }
    }
    for (int thread = 0; thread < thread_count; ++thread) {
        SCOPED_TRACE(thread);
        EXPECT_EQ(failures[thread], "");
    }
}

// Hours of work for the engine unless it is stopped.
std::string const endless_document = "#for i in range(100000) { for j in range(100000) { } }";

// Whether `process_id` has ended (gone, or a zombie that its new parent has yet to reap).
bool has_ended(pid_t process_id)
{
    std::ifstream stat("/proc/" + std::to_string(process_id) + "/stat");
    std::string text;
    // Without a stat file there is no such process any more.
    if (!std::getline(stat, text))
        return true;
    // The line starts with the id, the program's name in brackets and a state letter, as in "42
    // (node) Z". The letter therefore stands two characters after the place where the bracket and
    // space are found.
    auto const state = text.find(") ");
    return state != std::string::npos && state + 2 < text.size() && text[state + 2] == 'Z';
}

// Waits up to `limit` for `condition`; whether it came true.
template<typename Condition> bool wait_for(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    // The steady clock does not jump when the system time is changed.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the deadline is looked at, so it is tried at least once, even
    // with a limit of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether a socket of this process holds written bytes its peer has not read yet.
bool a_socket_has_unread_output()
{
    std::error_code error;
    // Goes through the descriptors of the whole process, because the compiler does not give out
    // its helper's socket.
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int const descriptor = std::atoi(entry.path().filename().c_str());
        struct stat status { };
        // A descriptor may have been closed since it was listed, which makes fstat fail; files and
        // pipes are passed over.
        if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode))
            continue;
        int queued = 0;
        if (ioctl(descriptor, SIOCOUTQ, &queued) == 0 && queued > 0)
            return true;
    }
    return false;
}

// Each round runs an endless document into a limit, once for SVG and once for PDF, and then needs
// a normal compile to succeed. A helper that was not stopped would still be busy with the endless
// document and hold up that last compile.
TEST_F(TypstCompiler, StopsACompilePastItsLimitsAndServesTheNextOnAFreshHelper)
{
    using namespace std::chrono_literals;
    // Declared before the thread that uses it, so it is destroyed only after that thread has been
    // joined.
    std::stop_source stopped_during;
    // The stop has to come from another thread, because the test's own thread is held in
    // compile_svg.
    std::jthread const stopper([&stopped_during] {
        std::this_thread::sleep_for(300ms);
        stopped_during.request_stop();
    });
    // The token of this source is stopped before any request is made, so its case must be
    // cancelled without waiting.
    std::stop_source stopped_before;
    stopped_before.request_stop();

    struct Case {
        char const* name;
        RequestLimits limits;
        ErrorKind kind;
        std::string_view message;
        bool helper_replaced;
    };
    Case const cases[] = {
        { "stop requested while compiling", { std::nullopt, stopped_during.get_token() }, ErrorKind::Cancelled,
            cancelled_message, true },
        { "deadline", { std::chrono::steady_clock::now() + 600ms, {} }, ErrorKind::TimedOut, timed_out_message, true },
        { "stop requested before the request", { std::nullopt, stopped_before.get_token() }, ErrorKind::Cancelled,
            cancelled_message, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes sure that a helper is running, so that there is an id to compare with after the
        // limits have struck.
        ASSERT_FALSE(m_compiler.version().is_error());
        auto const helper = m_compiler.helper_process_id();
        ASSERT_TRUE(helper.has_value());

        auto svg = m_compiler.compile_svg(request_of(endless_document), c.limits);
        ASSERT_TRUE(svg.is_error());
        EXPECT_EQ(svg.error().kind, c.kind);
        EXPECT_EQ(svg.error().message, c.message);
        // This deadline is taken anew in each round, 300 ms from the call, whatever limits the
        // case has.
        auto pdf
            = m_compiler.compile_pdf(request_of(endless_document), { std::chrono::steady_clock::now() + 300ms, {} });
        ASSERT_TRUE(pdf.is_error());
        EXPECT_EQ(pdf.error().kind, ErrorKind::TimedOut);
        // The helper that worked on the document is gone, not left computing; the next compile gets a new one.
        EXPECT_TRUE(has_ended(*helper));
        auto next = m_compiler.compile_svg(request_of(small_page));
        ASSERT_FALSE(next.is_error()) << next.error().message;
        // The old process has ended and a request has been served since, so the id must belong to
        // a new helper.
        EXPECT_NE(m_compiler.helper_process_id(), helper);
    }
}

// One compile is held up on a named pipe that gets no data, and two more requests are made of the
// same compiler meanwhile. Their limits must also count while they wait for their turn, or they
// would hang until the first one ends.
TEST_F(TypstCompiler, ARequestWaitingForAnotherGivesUpAtItsOwnLimits)
{
    using namespace std::chrono_literals;
    TemporaryFolder root;
    auto const pipe = root.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The first compile has no deadline, so it lasts until the test asks for this stop.
    std::stop_source first_stop;
    std::optional<Result<std::string>> first;
    std::jthread compiling([this, &root, &first, &first_stop] {
        CompileRequest request = request_of("#read(\"pipe\")");
        request.root = root.path();
        first.emplace(m_compiler.compile_svg(request, { std::nullopt, first_stop.get_token() }));
    });
    // Opening the pipe for writing returns once the helper opened it for reading: the first compile is under way.
    int const writer = open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);

    // The page itself is small; it is the wait for the first compile that uses up the 200 ms.
    auto waited = m_compiler.compile_svg(request_of(small_page), { std::chrono::steady_clock::now() + 200ms, {} });
    ASSERT_TRUE(waited.is_error());
    EXPECT_EQ(waited.error().kind, ErrorKind::TimedOut);
    std::stop_source second_stop;
    // Stopped before the call, so version() must give up although the first compile still has the
    // helper.
    second_stop.request_stop();
    auto cancelled = m_compiler.version({ std::nullopt, second_stop.get_token() });
    ASSERT_TRUE(cancelled.is_error());
    EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);

    // Without this request the join below would wait for a read that never gets any data.
    first_stop.request_stop();
    compiling.join();
    // Closed only after the join: closing it earlier would give the helper the end of the file and
    // let the first compile finish instead of being cancelled.
    close(writer);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->is_error());
    EXPECT_EQ(first->error().kind, ErrorKind::Cancelled);
}

// Both ways of dying leave the request untouched by the helper, so sending it again cannot do the
// work twice, and the caller must see a normal result.
TEST_F(TypstCompiler, SendsTheRequestOfAHelperThatDiedIdleToAFreshOne)
{
    struct Case {
        char const* name;
        bool killed_after_the_write;
    };
    Case const cases[] = {
        { "killed before the request", false },
        // The request waits unread in a stopped helper, which then dies without acknowledging it.
        { "killed with the request unread", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A full compile first, so that the helper is idle and known to work when it is killed.
        ASSERT_FALSE(m_compiler.compile_svg(request_of(small_page)).is_error());
        auto const helper = m_compiler.helper_process_id();
        ASSERT_TRUE(helper.has_value());

        std::optional<Result<std::string>> compiled;
        if (c.killed_after_the_write) {
            // A stopped process keeps its socket open, so the write to it succeeds, but it reads
            // nothing.
            ASSERT_EQ(kill(*helper, SIGSTOP), 0);
            // Needs a thread of its own, because the call cannot return while the helper is
            // stopped. The thread is joined at the end of this block, before its result is read.
            std::jthread compiling(
                [this, &compiled] { compiled.emplace(m_compiler.compile_svg(request_of(small_page))); });
            // Waits until the request has been written. Killing the helper sooner would only
            // repeat the first case.
            ASSERT_TRUE(wait_for(a_socket_has_unread_output));
            // SIGKILL also ends a stopped process, so it does not have to be continued first.
            ASSERT_EQ(kill(*helper, SIGKILL), 0);
        } else {
            ASSERT_EQ(kill(*helper, SIGKILL), 0);
            compiled.emplace(m_compiler.compile_svg(request_of(small_page)));
        }
        ASSERT_TRUE(compiled.has_value());
        ASSERT_FALSE(compiled->is_error()) << compiled->error().message;
        // The result came from another process, and not from the old one surviving the signal.
        EXPECT_NE(m_compiler.helper_process_id(), helper);
    }
}

// Three processes take part: the test, a forked child that owns the compiler, and the helper which
// that child starts. The child is killed, and the helper must then end without being told.
TEST(TypstCompilerHelper, EndsWhenTheProcessThatStartedItDies)
{
    // Carries the helper's process id from the child to the test, which has no other way to learn
    // it.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    pid_t const parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // The parent of the helper: starts it, says which it is, then keeps it busy until killed.
        close(channel[0]);
        Compiler compiler(test_paths());
        pid_t helper = 0;
        if (!compiler.version().is_error())
            helper = compiler.helper_process_id().value_or(0);
        if (write(channel[1], &helper, sizeof helper) != sizeof helper)
            _exit(1);
        // The document does not finish in any useful time, so the helper is still computing when
        // its parent is killed.
        static_cast<void>(compiler.compile_svg(request_of(endless_document)));
        // _exit leaves at once: the child must not run the rest of the tests, nor the exit
        // handlers it inherited through fork.
        _exit(0);
    }
    // With the test's own write end closed, the read below gives 0 bytes if the child ends early,
    // where it would otherwise block for good.
    close(channel[1]);
    pid_t helper = 0;
    ASSERT_EQ(read(channel[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
    close(channel[0]);
    // The child sends 0 when its helper did not start. That must not go on to kill(), which takes
    // 0 to mean the caller's whole process group.
    ASSERT_GT(helper, 0);
    ASSERT_FALSE(has_ended(helper));

    // SIGKILL leaves the child no chance to run the compiler's destructor, so nothing on its side
    // stops the helper.
    ASSERT_EQ(kill(parent, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    // The helper is no child of the test and cannot be waited for with waitpid, so its state is
    // polled.
    EXPECT_TRUE(wait_for([helper] { return has_ended(helper); })) << "the helper outlived its parent";
    // Clears up after a failed check, so that an endless compile does not outlive the tests.
    if (!has_ended(helper))
        kill(helper, SIGKILL);
}

// Compiles `source` in `compiler`, which may send it against an SVG kept from its earlier compiles, and in a fresh
// compiler, which has none: the two must agree byte for byte, or fail with the same message. Whether it compiled.
bool compiled_as_a_first_compile(Compiler& compiler, std::string const& source)
{
    auto const recompiled = compiler.compile_svg(request_of(source));
    // Starts a helper of its own in each call, so nothing from an earlier compile can influence
    // the reference.
    Compiler fresh(test_paths());
    auto const first = fresh.compile_svg(request_of(source));
    EXPECT_EQ(recompiled.is_error(), first.is_error());
    // The values may be compared only when both compiles succeeded; when both failed, their
    // messages are compared instead.
    if (recompiled.is_error() || first.is_error()) {
        if (recompiled.is_error() && first.is_error()) {
            EXPECT_EQ(recompiled.error().message, first.error().message);
        }
        return false;
    }
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both SVGs in full when they
    // differ.
    EXPECT_TRUE(recompiled.value() == first.value()) << "the recompile's SVG differs from a first compile's";
    return true;
}

TEST_F(TypstCompiler, ARecompileGivesTheSameSvgAsAFirstCompile)
{
    // Each source follows the one before in the same compiler, which then sends only what changed; a fresh compiler
    // gives the whole SVG, and the two must agree byte for byte.
    char const* const sources[] = {
        "#set page(width: 6cm, height: 4cm)\n= Title\nHello wörld",
        "#set page(width: 6cm, height: 4cm)\n= Title\nHello würld — ≠",
        "#panic(\"no document\")",
        "#set page(width: 6cm, height: 4cm)\n= Title\nHello würld — ≠\n#pagebreak()\nSecond page",
        "#set page(width: 6cm, height: 4cm)\n= Title\nHallo würld — ≠\n#pagebreak()\nSecond page",
        "#set page(width: 6cm, height: 4cm)\n= Title",
    };
    // The order matters: the sources change a letter, fail, add a page, change a page that has
    // another after it, and then drop a page.
    for (auto const* source : sources) {
        SCOPED_TRACE(source);
        // The source that panics stands in the middle on purpose, so the compile after a failure
        // is compared as well.
        bool const fails = std::string_view(source).starts_with("#panic");
        // The helper function accepts two compilers that fail alike, so its result is checked too;
        // otherwise a good source that fails in both would pass.
        EXPECT_EQ(compiled_as_a_first_compile(m_compiler, source), !fails);
    }
}

// A document of small pages, one per entry of `pages`, each page's text being its entry repeated: a few pages already
// make an SVG of several hundred kilobytes.
std::string paged_document(std::vector<std::string> const& pages)
{
    std::string text = "#set page(width: 8cm, height: 6cm, margin: 4mm)\n#set text(size: 8pt)\n";
    for (std::size_t page = 0; page < pages.size(); ++page) {
        // The break goes between pages, so a list of three entries gets two breaks.
        if (page > 0)
            text += "#pagebreak()\n";
        text += "= Page " + std::to_string(page + 1) + "\n";
        // Each repeat is followed by its number, as in "alpha beta 0 alpha beta 1", so a change of
        // one letter in an entry alters its page in 24 places.
        for (int line = 0; line < 24; ++line)
            text += pages[page] + " " + std::to_string(line) + " ";
        text += "\n";
    }
    return text;
}

TEST_F(TypstCompiler, ARecompileOfManyPagesGivesTheSameSvgAsAFirstCompile)
{
    // Edits that touch the first, a middle and the last page, several pages at once, and that add and remove pages
    // (the height of the whole SVG changes, and every page after the edit moves).
    std::vector<std::string> const six { "alpha beta", "gamma delta", "epsilon zeta", "eta theta", "iota kappa",
        "lambda mu" };
    struct Step {
        char const* edit;
        std::vector<std::string> pages;
    };
    // Takes the pages by value, so the list it is given stays as it was. Calls can be nested to
    // change two pages in one step.
    auto with = [](std::vector<std::string> pages, std::size_t page, std::string text) {
        pages[page] = std::move(text);
        return pages;
    };
    // Each step is an edit of the one before it, so moving a step changes what is tested. The step
    // called "nothing" repeats its predecessor and covers a recompile without any change.
    Step const steps[] = {
        { "six pages", six },
        { "a letter on a middle page", with(six, 2, "epsilon zetA") },
        { "a letter on the last page", with(six, 5, "lambda mü") },
        { "a letter on the first page", with(six, 0, "alpha bets") },
        { "nothing", with(six, 0, "alpha bets") },
        { "two pages at once", with(with(six, 1, "gamma delta gamma"), 4, "iota") },
        { "a page added in the middle",
            { "alpha beta", "gamma delta", "new page", "epsilon zeta", "eta theta", "iota kappa", "lambda mu" } },
        { "two pages removed", { "alpha beta", "gamma delta", "new page", "iota kappa", "lambda mu" } },
        { "a page added at the end", { "alpha beta", "gamma delta", "new page", "iota kappa", "lambda mu", "nu xi" } },
        { "all pages but one removed", { "alpha beta" } },
        { "back to six pages", six },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.edit);
        // Every step must compile, so a failure shared by both compilers counts as an error here.
        EXPECT_TRUE(compiled_as_a_first_compile(m_compiler, paged_document(step.pages)));
    }
}

TEST_F(TypstCompiler, DocumentsTakingTurnsRecompileToTheSameSvgAsAFirstCompile)
{
    // Several documents edited in turn in one compiler, as the cells of a notebook are: each recompile is sent against
    // an SVG kept from before, and must come out as a fresh compiler's. More documents than are kept at once pass
    // through in the middle.
    std::vector<std::string> sources {
        paged_document({ "alpha beta", "gamma delta", "epsilon zeta" }),
        paged_document({ "one two", "three four" }),
        "#set page(width: 6cm, height: 4cm)\nA short one",
        paged_document({ "alpha beta", "gamma delta", "epsilon zetA" }),
        paged_document({ "one two", "three four", "five" }),
        "#set page(width: 6cm, height: 4cm)\nA short one, longer",
    };
    // Twenty short documents come between the earlier ones and their next edits, to push older
    // SVGs out of what is kept.
    for (int other = 0; other < 20; ++other)
        sources.push_back("#set page(width: 3cm, height: auto)\nDocument " + std::to_string(other));
    // These two are edits of documents from the start of the list. Whether or not an SVG of theirs
    // is still kept, the result must be that of a fresh compiler.
    sources.push_back(paged_document({ "alpha beta", "gamma", "epsilon zetA" }));
    sources.push_back(paged_document({ "one two" }));
    for (auto const& source : sources) {
        // A document of pages is long, so only its beginning goes into the failure message.
        SCOPED_TRACE(source.substr(0, 120));
        EXPECT_TRUE(compiled_as_a_first_compile(m_compiler, source));
    }
}

TEST(TypstCompilerPackages, ImportsAPackageFromTheCacheTheEnvironmentNames)
{
    TemporaryFolder cache;
    // Typst looks for packages in folders named after the namespace, the name and the version, so
    // "@preview/greeting:0.1.0" leads here. As the package is found in the cache, nothing has to
    // be downloaded.
    auto const package = cache.path() / "typst" / "packages" / "preview" / "greeting" / "0.1.0";
    write_file(
        package / "typst.toml", "[package]\nname = \"greeting\"\nversion = \"0.1.0\"\nentrypoint = \"lib.typ\"\n");
    write_file(package / "lib.typ", "#let greet(name) = \"Hello, \" + name");
    auto paths = test_paths();
    // Set for the helper alone; the environment of the test process does not change.
    paths.environment = { { "XDG_CACHE_HOME", cache.path().string() } };
    Compiler compiler(paths);
    // The document panics when the function gives another text, so success shows that the package
    // was found and that its code ran.
    auto svg = compiler.compile_svg(request_of(
        "#import \"@preview/greeting:0.1.0\": greet\n#if greet(\"Ada\") != \"Hello, Ada\" { panic(\"wrong\") }"));
    EXPECT_FALSE(svg.is_error()) << svg.error().message;
}

TEST(TypstCompilerStart, FailsWhenNodeIsMissing)
{
    auto paths = test_paths();
    paths.node_executable = "/nonexistent/node";
    Compiler compiler(paths);
    auto version = compiler.version();
    ASSERT_TRUE(version.is_error());
    // The message has to name the path that was tried, so that a user can see which setting is
    // wrong.
    EXPECT_NE(version.error().message.find("/nonexistent/node"), std::string::npos) << version.error().message;
}

TEST(TypstCompilerStart, FailsWhenTheCompilerPackageIsMissing)
{
    auto paths = test_paths();
    // Node itself is present in this test, so the failure comes later than in the one above, when
    // the package is loaded.
    paths.npm_modules_dir = "/nonexistent/node_modules";
    Compiler compiler(paths);
    auto version = compiler.version();
    ASSERT_TRUE(version.is_error());
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of Node's message open.
    EXPECT_EQ(version.error().message.rfind("fail to load the Typst compiler package: Cannot find module", 0), 0u)
        << version.error().message;
}

} // namespace
