/*
 * Checks the literature search from both ends: the request target built from a TOML table, and the
 * Markdown made from the JSON answer. Each test sets a canned answer on the fixture's server,
 * calls `schema::query_inspirehep` and compares the outcome with strings assembled by the
 * fixture's helpers. The answer must be set before the query, and the recorded target or user
 * agent is read after it. Hits that lack usable parts are rendered with less or skipped, while an
 * answer without a record list is an error.
 */
#include "schema/inspirehep.hpp"

#include "agent.hpp"
#include "schema/http.hpp"
#include "schema/literature_server.hpp"

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <optional>
#include <string>

using namespace vela_notebook;

namespace {

// The field names joined by `%2C`, an encoded comma, as they stand in the raw target. Two of the
// escapes are split between neighbouring literals, which the compiler joins again, so the pieces
// must stay in this order.
std::string const default_fields
    = "citation_count%2Cauthors.affiliations.value%2Cauthors.ids.value%2Cauthors.first_name%2Cauthors.last_name%"
      "2Cpublication_info%2Cdois%2Cnumber_of_pages%2Cearliest_date%2Cpublic_notes%2Cdocument_type%2Cabstracts.value%"
      "2Ctitles.title%2Carxiv_eprints";

class InspireSearch : public schema_testing::LiteratureServer {
protected:
    // Requests go to the loopback server, while the arXiv and DOI addresses use the reserved
    // `.test` domain and appear only in the links the tests expect.
    [[nodiscard]] schema::InspireSites sites() const
    {
        schema::InspireSites sites;
        sites.site = base();
        sites.arxiv_site = "https://ax.test";
        sites.doi_resolver = "https://doi.test";
        return sites;
    }

    // The bracketed links of a record: its page, the PDF when it has an arXiv identifier, BibTeX and citing papers.
    [[nodiscard]] std::string links(
        std::string const& id, std::string const& label = "citations", std::string const& arxiv_id = "") const
    {
        // The fragment closes the link before it and leaves its own open, because the `)` that
        // starts the BibTeX part closes whichever came last. Without an identifier it is empty and
        // the page link is closed instead.
        auto const pdf = arxiv_id.empty() ? std::string() : "), [pdf](https://ax.test/pdf/" + arxiv_id;
        return " [[inspire](" + base() + "/literature/" + id + pdf + "), [bibtex](" + base() + "/api/literature/" + id
            + "?format=bibtex); [" + label + "](" + base() + "/literature/?q=refersto:recid:" + id + ")]";
    }

    // `items` is raw JSON, with commas between several hits. The total stays 1 whatever is passed,
    // so the expected lists follow the items, not this number.
    static std::string hits(std::string const& items) { return R"({"hits":{"total":1,"hits":[)" + items + "]}}"; }

    // `metadata` holds the members only; the braces around them are added here.
    static std::string hit(std::string const& id, std::string const& metadata)
    {
        return R"({"id":")" + id + R"(","metadata":{)" + metadata + "}}";
    }

    static value::Value markdown(std::string content)
    {
        return value::Value(value::Dict({ { "content", std::move(content) }, { "mime_type", "text/markdown" } }));
    }
};

TEST_F(InspireSearch, SendsTheQueryOfTheTable)
{
    // The raw target is compared, so the order of parameters counts: q, fields, sort, page, size.
    // The defaults are those expected when the table sets none of them.
    auto const expected_target = [](std::string const& q, std::string const& rest = "&sort=mostrecent&page=1&size=20",
                                     std::string const& fields = default_fields) {
        return "/api/literature?q=" + q + "&fields=" + fields + rest;
    };
    struct Case {
        std::string source;
        std::string target;
    };
    // The terms of `q` have a fixed order: journal, title and authors given in that order come out
    // as authors, title, journal. Several authors are put in parentheses and entries that are not
    // strings are dropped, so `["A", 1, "B"]` gives `(a A and a B)` before encoding. A `refersto`
    // of digits means a record and other text an author, but a TOML integer is ignored. Negative,
    // fractional or quoted page numbers and sizes fall back to the defaults, whereas 0 is kept.
    Case const cases[] = {
        { "schema = \"inspirehep\"", expected_target("") },
        { "authors = [\"Witten\"]", expected_target("a%20Witten") },
        { "authors = [\"A\", 1, \"B\"]", expected_target("(a%20A%20and%20a%20B)") },
        { "authors = \"A\"", expected_target("") },
        { "journal = \"Phys.Rev.\"\ntitle = \"T x\"\nauthors = [\"A\", \"B\"]",
            expected_target("(a%20A%20and%20a%20B)%20and%20t%20%22T%20x%22%20and%20j%20Phys.Rev.") },
        { "topcite = \"100+\"\nprimarch = \"hep-th\"\ndate = \"> 2020\"\ntype_code = \"p\"\nfulltext = \"F\"",
            expected_target(
                "ft%20%22F%22%20and%20tc%20p%20and%20de%20%3E%202020%20and%20primarch%20hep-th%20and%20topcite%20100%"
                "2B") },
        { "refersto = \"J.Doe.1\"", expected_target("refersto%3Aauthor%3AJ.Doe.1") },
        { "refersto = \"12345\"", expected_target("refersto%3Arecid%3A12345") },
        { "refersto = 12345\ntopcite = 50", expected_target("") },
        { "page = -3\nsize = -1", expected_target("") },
        { "page = 0\nsize = 0", expected_target("", "&sort=mostrecent&page=0&size=0") },
        { "page = 2.0\nsize = \"5\"", expected_target("") },
        { "fields = [\"titles\", 3, \"dois\"]",
            expected_target("", "&sort=mostrecent&page=1&size=20", "titles%2Cdois") },
        { "fields = \"titles\"", expected_target("") },
        // An empty array is an empty list: no field names.
        { "fields = []", expected_target("", "&sort=mostrecent&page=1&size=20", "") },
        { "sort = \"mostcited\"\npage = 3\nsize = 50", expected_target("", "&sort=mostcited&page=3&size=50") },
        { "title = \"Z\u00fc & co\"", expected_target("t%20%22Z%C3%BC%20%26%20co%22") },
    };
    // One empty answer serves every case, since only the target differs; the content is then empty
    // too.
    answer(hits(""), "application/json");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const result = TARN_ASSERT_OK(schema::query_inspirehep(table(c.source), client(), sites()));
        EXPECT_EQ(target(), c.target);
        EXPECT_EQ(result, markdown(""));
    }
}

TEST_F(InspireSearch, RendersTheHitsAsAMarkdownList)
{
    // The first record fills nearly every part of the output. Title and abstract come from the
    // last entry of their lists, the DOI from the first. Turing is left out for having no
    // identifiers, and Noether's missing first name leaves two spaces before the surname. Line
    // feeds become spaces in title, note and abstract but stay in keywords. The second record
    // shows how little is needed: a title and the links.
    answer(hits(R"(
        {"id":"1234","metadata":{
            "document_type":["article","conference paper"],
            "number_of_pages":12,
            "earliest_date":"2023-01-02",
            "citation_count":1,
            "titles":[{"title":"Old title"},{"title":"Strings\nand $ x $"}],
            "authors":[
                {"first_name":"Ada","last_name":"Lovelace","ids":[{"value":"INSPIRE-1"},{"value":"A.Lovelace.1"}],
                 "affiliations":[{"value":"CERN"},{"other":1}]},
                {"first_name":"Alan","last_name":"Turing","ids":[]},
                {"last_name":"Noether","ids":[{"value":"E.Noether.1"}]}],
            "keywords":[{"value":"string\ntheory"},{"value":"duality"},{"schema":"PACS"}],
            "arxiv_eprints":[{"value":"2301.01234","categories":["hep-th","math-ph"]}],
            "public_notes":[{"value":"Note\none"}],
            "publication_info":[{"journal_title":"Phys.Rev.D","journal_volume":"107","year":2023,"page_start":"1",
                                 "page_end":"10","journal_record":{"$ref":"x"}}],
            "dois":[{"value":"10.1103/x"},{"value":"10.9/other"}],
            "abstracts":[{"value":"First"},{"value":"We\nstudy."}]}},
        {"id":"99","metadata":{"titles":[{"title":"Bare"}]}})"),
        "application/json");
    // The shared schema agent takes the place of the fixture's client here, because the test also
    // checks the User-Agent it sends.
    auto const* agent = TARN_ASSERT_OK(agent::shared(agent::Use::Schema));

    auto const result = TARN_ASSERT_OK(schema::query_inspirehep(table("schema = \"inspirehep\""), *agent, sites()));

    EXPECT_EQ(user_agent(), "VelaAgent/1.0");
    // Both items start with `1.`, as Markdown numbers an ordered list from its first item.
    auto const expected = "1. Article \u2022 Conference Paper \u2022 12 pages \u2022 Published at 2023-01-02"
        + links("1234", "1 citation", "2301.01234")
        + "\n\n\t#### Strings and $x$\n\t**Authors**: Ada Lovelace,  Noether<br>\n\t**Keywords**: string\ntheory, "
          "duality<br>\n\t**ArXiv eprint**: [2301.01234](https://ax.test/abs/2301.01234) [hep-th]<br>**Comments**: "
          "Note one<br>**Published in**: Phys. Rev. D 107 (2023) 1-10<br>**Related DOI**: "
          "[10.1103/x](https://doi.test/10.1103/x)\n\n\tWe study.\n"
        + "1. " + links("99") + "\n\n\t#### Bare";
    EXPECT_EQ(result, markdown(expected));
}

TEST_F(InspireSearch, RendersTheEdgeCasesOfTheAnswer)
{
    // Builds authors named F 1, F 2 and so on, each with an identifier, without which they would
    // be left out. `names` writes the matching output line.
    auto const authors = [](int count) {
        std::string list;
        for (int index = 1; index <= count; ++index) {
            list += std::string(index > 1 ? "," : "") + R"({"first_name":"F","last_name":")" + std::to_string(index)
                + R"(","ids":[{"value":"x"}]})";
        }
        return R"("authors":[)" + list + "]";
    };
    auto const names = [](int count) {
        std::string line = "\n\t**Authors**: ";
        for (int index = 1; index <= count; ++index)
            line += std::string(index > 1 ? ", " : "") + "F " + std::to_string(index);
        return line;
    };
    struct Case {
        std::string name;
        std::string body;
        std::string content;
    };
    // An author counts only if the last identifier is an object with a value: `[{"value":"a"},5]`
    // drops the author, `[5,{"value":"k"}]` keeps it. At most 20 authors are named, so 25 end in
    // `*other 5 authors*` while exactly 20 get no suffix. A negative citation count is treated as
    // absent, but 0 is shown. A journal title ending in a full stop is followed by two spaces, and
    // a last page without a first one is dropped.
    Case const cases[] = {
        { "no hits", hits(""), "" },
        { "unusable hits skipped",
            hits(R"({"id":5,"metadata":{}},{"id":"1","metadata":[]},{"metadata":{}},3,)" + hit("7", "")),
            "1. " + links("7") },
        { "authors without a usable last id left out",
            hits(hit("1",
                R"("authors":[{"first_name":"N","last_name":"1"},{"first_name":"E","last_name":"2","ids":[]},)"
                R"({"first_name":"X","last_name":"3","ids":[{"value":"a"},5]},"plain",)"
                R"({"first_name":"A","last_name":"K","ids":[5,{"value":"k"}]}])")),
            "1. " + links("1") + "\n\t**Authors**: A K" },
        { "all authors dropped", hits(hit("1", R"("authors":[{"ids":[]}],"abstracts":[{"value":"S"}])")),
            "1. " + links("1") + "\n\t**Authors**: \n\n\tS" },
        { "25 authors", hits(hit("1", authors(25))), "1. " + links("1") + names(20) + ", and *other 5 authors*" },
        { "20 authors", hits(hit("1", authors(20))), "1. " + links("1") + names(20) },
        { "one citation", hits(hit("1", R"("citation_count":1)")), "1. " + links("1", "1 citation") },
        { "no citations", hits(hit("1", R"("citation_count":0)")), "1. " + links("1", "0 citations") },
        { "negative citation count", hits(hit("1", R"("citation_count":-2)")), "1. " + links("1") },
        { "arXiv identifier without a full stop has no primary category",
            hits(hit("1", R"("arxiv_eprints":[{"value":"hep-th/9901001","categories":["hep-th"]}])")),
            "1. " + links("1", "citations", "hep-th/9901001")
                + "<br>\n\t**ArXiv eprint**: [hep-th/9901001](https://ax.test/abs/hep-th/9901001)" },
        { "no document types", hits(hit("1", R"("number_of_pages":3,"earliest_date":"2020","document_type":"x")")),
            "1.  \u2022 3 pages \u2022 Published at 2020" + links("1") },
        { "journal title ending in a full stop",
            hits(hit("1",
                R"("publication_info":[{"journal_title":"J.","journal_volume":"5","year":2020,"page_end":"9"}],)"
                R"("abstracts":[{"value":"S"}])")),
            "1. " + links("1") + "<br>**Published in**: J.  5 (2020) \n\n\tS" },
        { "page end without page start, negative year",
            hits(hit("1", R"("publication_info":[{"year":-1,"page_end":"9"}],"abstracts":[{"value":"S"}])")),
            "1. " + links("1") + "<br>**Published in**: \n\n\tS" },
        { "line feeds stay in names",
            hits(hit("1", R"("authors":[{"first_name":"A\nB","last_name":"C","ids":[{"value":"x"}]}])")),
            "1. " + links("1") + "\n\t**Authors**: A\nB C" },
        { "lists ending in something else than an object",
            hits(hit(
                "1", R"("titles":[{"title":"A"},"B"],"dois":["x",{"value":"d"}],"public_notes":[{"value":"c"},1])")),
            "1. " + links("1") },
        { "members without a value",
            hits(hit("1", R"("titles":[{}],"dois":[{}],"abstracts":[{}],"public_notes":[{}],"keywords":[{"x":1}])")),
            "1. " + links("1") + "<br>\n\t**Keywords**:" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.body, "application/json");
        auto const result = schema::query_inspirehep(table(""), client(), sites());
        ASSERT_FALSE(result.is_error()) << result.error().message();
        EXPECT_EQ(result.value(), markdown(c.content));
    }
}

TEST_F(InspireSearch, FailsOnAnswersWithoutRecords)
{
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::string error;
    };
    // The body decides the error, not the status: a 404 without hits fails with the same message
    // as a malformed 200. The parser's own message is computed here, so its wording is not fixed
    // by this test. The last body is 10485761 spaces, one byte too many, and must fail for its
    // size rather than as bad JSON.
    Case const cases[] = {
        { "error status without hits", R"({"message":"not found"})", 404, "invalid INSPIRE HEP records" },
        { "hits not an object", R"({"hits":[]})", 200, "invalid INSPIRE HEP records" },
        { "no hit list", R"({"hits":{"hits":{}}})", 200, "invalid INSPIRE HEP records" },
        { "not JSON", "oops", 500, std::string(tarn_core::json::parse("oops").error().message()) },
        { "not an object", "[1]", 200, "invalid JSON: the top level is not an object" },
        { "over ten mebibytes", std::string(10 * 1024 * 1024 + 1, ' '), 200,
            "the response body exceeds 10485760 bytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.body, "application/json", c.status);
        auto const result = schema::query_inspirehep(table(""), client(), sites());
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.error);
    }
}

} // namespace
