/*
 * Tests copying to the system clipboard and turning pasted content into a resource. The copying
 * tests put a MemoryClipboard behind Clipboard, so that what was set can be read back or a refusal
 * can be followed to the caller. The pasting tests call decode_base64_json_value with a base text,
 * an optional text and an optional image. Where an image becomes a PNG, decode_png unpacks the
 * file again with zlib, so the pixels are compared rather than the compressed bytes.
 */
#include <vela_notebook/clipboard.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <zlib.h>

using namespace vela_notebook;
using namespace vela_notebook::clipboard;

namespace {

// A system clipboard in memory that can be told to refuse, as one held by another program does.
class MemoryClipboard : public SystemClipboard {
public:
    // With a refusal, each setter fails with that text and leaves the content as it was. The two
    // getters do not look at it.
    explicit MemoryClipboard(std::optional<std::string> refusal = std::nullopt)
        : m_refusal(std::move(refusal))
    {
    }

    Result<void> set_html(std::string_view html, std::optional<std::string_view> alternative) override
    {
        if (m_refusal)
            return error::notebook_error(*m_refusal);
        // The views are copied into strings, because the content has to outlive the call.
        // Assigning it drops whatever was held before, an image included.
        m_content
            = HtmlContent { std::string(html), alternative ? std::optional<std::string>(*alternative) : std::nullopt };
        return {};
    }
    Result<void> set_image(ImageContent const& image) override
    {
        if (m_refusal)
            return error::notebook_error(*m_refusal);
        m_content = image;
        return {};
    }
    Result<void> set_text(std::string_view text) override
    {
        if (m_refusal)
            return error::notebook_error(*m_refusal);
        // Plain text is stored as the alternative of an empty HTML content, so text() has a single
        // place to look.
        m_content = HtmlContent { {}, std::string(text) };
        return {};
    }
    // HTML copied without an alternative counts as holding no text; the markup is not given out in
    // its place.
    Result<std::string> text() override
    {
        auto const* html = std::get_if<HtmlContent>(&m_content);
        if (!html || !html->alternative)
            return error::notebook_error("the clipboard holds no text");
        return *html->alternative;
    }
    Result<ImageContent> image() override
    {
        if (auto const* image = std::get_if<ImageContent>(&m_content))
            return *image;
        return error::notebook_error("the clipboard holds no image");
    }

private:
    std::optional<std::string> m_refusal;
    // A variant, so HTML and an image are never held at the same time.
    ClipboardContent m_content;
};

} // namespace

// Each copy replaces the one before: after the HTML there is no image to read, and after the image
// there is no text.
TEST(Clipboard, CopiesHtmlWithItsAlternativeAndImages)
{
    Clipboard clipboard(std::make_unique<MemoryClipboard>());

    ASSERT_FALSE(clipboard.copy(HtmlContent { "<b>a</b>", "a" }).is_error());
    EXPECT_EQ(TARN_ASSERT_OK(clipboard.text()), "a");
    EXPECT_TRUE(clipboard.image().is_error());

    // One by two pixels at four bytes each make the eight bytes.
    ImageContent const image { 1, 2, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    ASSERT_FALSE(clipboard.copy(image).is_error());
    EXPECT_EQ(TARN_ASSERT_OK(clipboard.image()), image);
    EXPECT_TRUE(clipboard.text().is_error());
}

TEST(Clipboard, PassesTheSystemRefusalOn)
{
    struct Case {
        char const* name;
        Clipboard clipboard;
        std::string message;
    };
    // A Clipboard made without a system clipboard has to report that as an ordinary error, in the
    // same way as a refusal from the system.
    Case cases[] = {
        { "refused", Clipboard(std::make_unique<MemoryClipboard>("held by another program")),
            "held by another program" },
        { "no system clipboard", Clipboard(), "no system clipboard" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto const copied = c.clipboard.copy(HtmlContent { "<i>x</i>", std::nullopt });
        ASSERT_TRUE(copied.is_error());
        EXPECT_EQ(copied.error().message(), c.message);
        auto const set = c.clipboard.set_text("x");
        ASSERT_TRUE(set.is_error());
        EXPECT_EQ(set.error().message(), c.message);
    }
}

namespace {

// Reads four bytes with the highest first, as PNG stores its numbers: 00 00 01 02 gives 258. Each
// byte is widened to 32 unsigned bits before the shift, since a plain byte would be promoted to a
// signed int and a shift by 24 could reach its sign bit. The caller must make sure that at + 3
// lies within the span.
std::uint32_t read_u32(std::span<std::uint8_t const> bytes, std::size_t at)
{
    return (std::uint32_t { bytes[at] } << 24) | (std::uint32_t { bytes[at + 1] } << 16)
        | (std::uint32_t { bytes[at + 2] } << 8) | std::uint32_t { bytes[at + 3] };
}

// The size and pixel rows of a PNG file as written by the encoder: one IDAT chunk of filter-0 rows. Checks the CRC of
// every chunk on the way.
struct DecodedPng {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> pixels;
};

// Walks the chunks, gathers the compressed data, unpacks it and strips the filter byte from each
// row. The checks are EXPECT and not ASSERT, because ASSERT returns without a value and cannot be
// used in a function that returns one.
DecodedPng decode_png(std::span<std::uint8_t const> png)
{
    DecodedPng decoded;
    std::vector<std::uint8_t> const signature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    EXPECT_TRUE(png.size() > 8 && std::equal(signature.begin(), signature.end(), png.begin()));
    std::vector<std::uint8_t> compressed;
    std::vector<std::string> types;
    // The walk starts after the eight signature bytes. Twelve is the size of a chunk without data:
    // length, type and CRC at four bytes each. An IHDR with its 13 data bytes therefore moves the
    // position from 8 to 33.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        auto const length = read_u32(png, at);
        std::string type(reinterpret_cast<char const*>(png.data() + at + 4), 4);
        types.push_back(type);
        // The CRC covers the type and the data but not the length field, so it starts at offset 4
        // and runs over length + 4 bytes.
        auto const crc = crc32(0L, png.data() + at + 4, length + 4);
        EXPECT_EQ(read_u32(png, at + 8 + length), crc) << type;
        auto const data = png.subspan(at + 8, length);
        if (type == "IHDR") {
            decoded.width = read_u32(data, 0);
            decoded.height = read_u32(data, 4);
            EXPECT_EQ(data[8], 8); // bits per channel
            EXPECT_EQ(data[9], 6); // RGBA
        }
        if (type == "IDAT")
            compressed.insert(compressed.end(), data.begin(), data.end());
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string> { "IHDR", "IDAT", "IEND" }));
    // Each row has one filter byte in front of its pixels, so two by two pixels unpack to 2 * 2 *
    // 4 + 2 = 18 bytes. The width is widened first to keep the product from wrapping at 32 bits.
    uLongf size = std::uint64_t { decoded.width } * decoded.height * 4 + decoded.height;
    std::vector<std::uint8_t> rows(size);
    // uncompress takes the size as the room in the buffer and writes back how much it filled, so
    // the check after it notices a stream that is too short.
    EXPECT_EQ(uncompress(rows.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())), Z_OK);
    EXPECT_EQ(size, rows.size());
    for (std::size_t row = 0; row < decoded.height; ++row) {
        // For a width of 2 a row takes 9 bytes: row 1 starts at byte 9, and its pixels are bytes
        // 10 to 17.
        auto const start = rows.begin() + static_cast<std::ptrdiff_t>(row * (decoded.width * 4 + 1));
        EXPECT_EQ(*start, 0) << "filter type of row " << row;
        decoded.pixels.insert(decoded.pixels.end(), start + 1, start + 1 + decoded.width * 4);
    }
    return decoded;
}

// For content that has to decode. A failure is reported here and gives an empty optional, so
// callers assert that there is a value before they use it.
std::optional<value::Resource> decode(PastedContent const& content)
{
    auto decoded = decode_base64_json_value(content);
    EXPECT_FALSE(decoded.is_error()) << decoded.error().to_string();
    if (decoded.is_error())
        return std::nullopt;
    return decoded.release_value();
}

} // namespace

TEST(DecodeBase64JsonValue, AnImageBecomesAPngOfItsPixels)
{
    // Two by two pixels, with extra bytes past the image that the encoding leaves out.
    std::vector<std::uint8_t> pixels;
    // Twenty bytes are four more than the image needs. The largest value is 19 * 13 = 247, so none
    // wraps and all differ, which makes a misplaced byte show up.
    for (std::uint8_t byte = 0; byte < 20; ++byte)
        pixels.push_back(static_cast<std::uint8_t>(byte * 13));
    // The text would make a valid resource on its own, so a PNG as the result shows that the image
    // goes first.
    PastedContent const content { "base", "{\"mime_type\": \"text/plain\", \"content\": \"json\"}",
        PastedImage { 2, 2, pixels } };
    auto const decoded_resource = decode(content);
    ASSERT_TRUE(decoded_resource.has_value());
    auto const& resource = *decoded_resource;
    EXPECT_EQ(resource.mime.to_string(), "image/png");
    EXPECT_EQ(resource.extra, value::Dict({ { "width", value::Value(2) }, { "height", value::Value(2) } }));
    auto const* png = std::get_if<value::Bytes>(&resource.content);
    ASSERT_NE(png, nullptr);
    auto const decoded = decode_png(png->span());
    EXPECT_EQ(decoded.width, 2U);
    EXPECT_EQ(decoded.height, 2U);
    EXPECT_EQ(decoded.pixels, std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 16));
}

// Too few pixels are no error: the result is an image/png resource with empty content. A side that
// does not fit 32 bits is an error, even when there are no pixels at all.
TEST(DecodeBase64JsonValue, AnImageWithTooFewPixelsOrTooLargeASize)
{
    struct Case {
        std::string_view name;
        PastedImage image;
        std::optional<std::string_view> error;
    };
    // At four bytes a pixel, 2 by 2 needs 16 bytes and gets 15, and 3 by 1 needs 12 and gets none.
    Case const cases[] = {
        { "one byte short", { 2, 2, std::vector<std::uint8_t>(15, 1) }, std::nullopt },
        { "no pixels", { 3, 1, {} }, std::nullopt },
        // 2^32 × 2^32 × 4 does not fit 64 bits; the comparison must not wrap around to "enough".
        { "product past 64 bits", { 0xFFFF'FFFF, 0xFFFF'FFFF, std::vector<std::uint8_t>(16, 1) }, std::nullopt },
        { "width past 32 bits", { std::uint64_t { 1 } << 32, 1, {} },
            "out of range integral type conversion attempted" },
        { "height past 32 bits", { 1, std::uint64_t { 1 } << 40, {} },
            "out of range integral type conversion attempted" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const decoded = decode_base64_json_value(PastedContent { "base", std::nullopt, c.image });
        if (c.error) {
            ASSERT_TRUE(decoded.is_error());
            EXPECT_EQ(decoded.error().to_string(), *c.error);
            continue;
        }
        ASSERT_FALSE(decoded.is_error()) << decoded.error().to_string();
        EXPECT_EQ(decoded.value().mime.to_string(), "image/png");
        EXPECT_EQ(decoded.value().content, value::MediaContent(value::Bytes()));
        // The size is reported as it was pasted, although the content is empty. A width of
        // 4294967295 stays positive because the values are 64 bits wide.
        EXPECT_EQ(decoded.value().extra,
            value::Dict({ { "width", value::Value(static_cast<std::int64_t>(c.image.width)) },
                { "height", value::Value(static_cast<std::int64_t>(c.image.height)) } }));
    }
}

// Only a JSON object is read as a resource. An array, other text and bare base64 stay text/plain
// exactly as pasted.
TEST(DecodeBase64JsonValue, TextsByWhatTheyHold)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> text;
        std::string_view mime;
        value::MediaContent content;
        value::Dict extra;
    };
    // Under image/gif the content "R0lG" is decoded from base64 to the three bytes of "GIF", while
    // under text/markdown it stays a string. A key besides the type and the content, such as
    // "name", ends up in extra. The base text is used only when there is no text, which an empty
    // text is not.
    Case const cases[] = {
        { "no text: the base text", std::nullopt, "text/plain", std::string("base"), {} },
        { "JSON object resource", R"({"mime_type": "text/markdown", "content": "# hi", "name": "a.md"})",
            "text/markdown", std::string("# hi"), value::Dict({ { "name", value::Value("a.md") } }) },
        { "JSON object with base64 bytes", R"({"mime_type": "image/gif", "content": "R0lG"})", "image/gif",
            value::Bytes(std::string_view("GIF")), {} },
        { "JSON array stays text", "[1, 2]", "text/plain", std::string("[1, 2]"), {} },
        { "not JSON", "hello there", "text/plain", std::string("hello there"), {} },
        { "base64 text stays text", "aGVsbG8=", "text/plain", std::string("aGVsbG8="), {} },
        { "empty text wins over the base text", "", "text/plain", std::string(), {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const decoded = decode(PastedContent { "base", c.text });
        ASSERT_TRUE(decoded.has_value());
        auto const& resource = *decoded;
        EXPECT_EQ(resource.mime.to_string(), c.mime);
        EXPECT_EQ(resource.content, c.content);
        EXPECT_EQ(resource.extra, c.extra);
    }
}

// Once the text is a JSON object, there is no falling back to plain text: an absent key or a
// number as binary content is an error.
TEST(DecodeBase64JsonValue, AJsonObjectThatIsNoResourceFails)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    Case const cases[] = {
        { R"({"content": "x"})", "a `mime_type` key is absent" },
        { R"({"mime_type": "text/plain"})", "a `content` key is absent" },
        { R"({"mime_type": "image/png", "content": 3})", "invalid binary `content`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const decoded = decode_base64_json_value(PastedContent { "base", std::string(c.text) });
        ASSERT_TRUE(decoded.is_error());
        EXPECT_EQ(decoded.error().to_string(), c.error);
    }
}
