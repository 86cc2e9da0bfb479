#include "platform/highlight/syntax_set.hpp"

#include "grammar_json.hpp"
#include "highlight_sources_digest.hpp"
#include "mapped_file.hpp"
#include "pattern_cache.hpp"
#include "rule_table.hpp"
#include "syntax_catalogue.hpp"

#include <platform/base/file.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

namespace platform::highlight {

struct SyntaxSet::GrammarCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<json::Value const>, std::less<>> grammars; // null: the set has none
    std::map<std::string, std::vector<std::unique_ptr<detail::RuleTable>>, std::less<>> idle_tables;
    // By scope, with a cache folder: the digest of each grammar file read, and what is kept of each syntax's patterns.
    std::map<std::string, std::uint64_t, std::less<>> grammar_digests;
    std::map<std::string, std::unique_ptr<detail::PatternCache>, std::less<>> pattern_caches;
    // By grammar file, with a cache folder: the grammars read from their JSON whose compact form is to be kept there
    // when a tokenizer gives its grammar back, with the digests of their files.
    std::map<std::string, std::pair<std::uint64_t, std::shared_ptr<json::Value const>>, std::less<>> forms_to_keep;
};

namespace {

    char ascii_lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    bool equals_ignoring_ascii_case(std::string_view left, std::string_view right)
    {
        if (left.size() != right.size())
            return false;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (ascii_lower(left[i]) != ascii_lower(right[i]))
                return false;
        }
        return true;
    }

    std::vector<std::string> split_words(std::string_view text)
    {
        std::vector<std::string> words;
        std::istringstream stream { std::string(text) };
        std::string word;
        while (stream >> word)
            words.push_back(word);
        return words;
    }

    // A grammar's compact form kept in a file (see grammar_form): this opening, the digest of the highlighter's
    // sources, the digest of the grammar's file, the form, and last the digest of all before it.
    constexpr std::string_view form_magic = "vela highlight grammar 1\n";

    void put_u64(std::string& out, std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }

    std::uint64_t get_u64(std::string_view in)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t { static_cast<unsigned char>(in[static_cast<std::size_t>(i)]) } << (8 * i);
        return value;
    }

    std::string form_opening(std::uint64_t grammar_digest)
    {
        std::string out(form_magic);
        out.append(HIGHLIGHT_SOURCES_DIGEST).push_back('\n');
        put_u64(out, grammar_digest);
        return out;
    }

    // The grammar kept in compact form in the file at `path` for a grammar file of `grammar_digest`, or null when the
    // file is missing, damaged, cut short or written for another grammar or by other code.
    std::shared_ptr<json::Value const> read_kept_form(std::filesystem::path const& path, std::uint64_t grammar_digest)
    {
        auto const content = detail::map_file(path);
        if (!content)
            return nullptr;
        std::string_view const kept = content->second;
        auto const opening = form_opening(grammar_digest);
        if (kept.size() < opening.size() + 8 || !kept.starts_with(opening))
            return nullptr;
        auto const body = kept.substr(0, kept.size() - 8);
        if (get_u64(kept.substr(body.size())) != detail::PatternCache::digest(body))
            return nullptr;
        auto form = detail::read_grammar_form(body.substr(opening.size()));
        if (!form || !form->is_map())
            return nullptr;
        return std::make_shared<json::Value const>(std::move(*form));
    }

    // Keeps `grammar`, read from a grammar file of `grammar_digest`, in compact form in the file at `path`.
    void keep_form(std::filesystem::path const& path, std::uint64_t grammar_digest, json::Value const& grammar)
    {
        auto content = form_opening(grammar_digest);
        content.append(detail::grammar_form(grammar));
        put_u64(content, detail::PatternCache::digest(content));
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        // One that cannot be kept only costs the next set the reading of the JSON again.
        if (!error)
            (void)platform::base::replace_file(path, content);
    }

    // The grammar in the file at `path`; the digest of the file goes to `digest` when it is not null. With
    // `kept_forms`, the grammar is taken from the first of those files that holds it in compact form for this file,
    // and `from_form` tells whether it was.
    Result<std::shared_ptr<json::Value const>> read_grammar(std::filesystem::path const& path, std::uint64_t* digest,
        std::vector<std::filesystem::path> const& kept_forms = {}, bool* from_form = nullptr,
        std::function<void(std::uint64_t)> const& digested = {})
    {
        // Mapped rather than read: the file is read once through, by its digest or its parsing, and a grammar's file
        // is hundreds of kilobytes, which a read would copy into memory of its own first.
        auto const content = detail::map_file(path);
        if (!content)
            return Error { "cannot read the grammar " + path.string() };
        if (digest != nullptr) {
            *digest = detail::PatternCache::digest(content->second);
            if (digested)
                digested(*digest);
        }
        for (auto const& kept : kept_forms) {
            if (digest == nullptr)
                break;
            if (auto form = read_kept_form(kept, *digest)) {
                *from_form = true;
                return form;
            }
        }
        auto parsed = detail::parse_grammar_json(content->second);
        if (parsed.is_error())
            return Error { "cannot parse the grammar " + path.string() + ": " + parsed.error().message };
        if (!parsed.value().is_map())
            return Error { "the grammar " + path.string() + " is not a JSON object" };
        return std::make_shared<json::Value const>(parsed.release_value());
    }

} // namespace

std::shared_ptr<SyntaxSet const> SyntaxSet::load_defaults(
    std::filesystem::path grammar_folder, std::filesystem::path cache_folder, std::filesystem::path shipped_folder)
{
    std::vector<SyntaxDefinition> syntaxes;
    for (auto const& entry : detail::syntax_catalogue())
        syntaxes.push_back({ entry.name, entry.scope_name, entry.grammar_file, split_words(entry.extensions) });
    std::vector<std::pair<std::string, std::string>> embedded;
    for (auto const& grammar : detail::embedded_grammars())
        embedded.emplace_back(grammar.scope_name, grammar.grammar_file);
    return std::make_shared<SyntaxSet const>(std::move(grammar_folder), std::move(syntaxes), std::move(embedded),
        std::move(cache_folder), std::move(shipped_folder));
}

SyntaxSet::SyntaxSet(std::filesystem::path grammar_folder, std::vector<SyntaxDefinition> syntaxes,
    std::vector<std::pair<std::string, std::string>> embedded_grammars, std::filesystem::path cache_folder,
    std::filesystem::path shipped_folder)
    : m_grammar_folder(std::move(grammar_folder))
    , m_cache_folder(std::move(cache_folder))
    , m_shipped_folder(std::move(shipped_folder))
    , m_syntaxes(std::move(syntaxes))
    , m_embedded_grammars(std::move(embedded_grammars))
    , m_cache(std::make_unique<GrammarCache>())
{
    assert(!m_syntaxes.empty() && "a syntax set starts with its plain-text syntax");
}

SyntaxSet::~SyntaxSet() = default;

SyntaxDefinition const* SyntaxSet::find_by_name(std::string_view name) const
{
    for (auto it = m_syntaxes.rbegin(); it != m_syntaxes.rend(); ++it) {
        if (it->name == name)
            return &*it;
    }
    return nullptr;
}

SyntaxDefinition const* SyntaxSet::find_by_extension(std::string_view extension) const
{
    for (auto it = m_syntaxes.rbegin(); it != m_syntaxes.rend(); ++it) {
        for (auto const& candidate : it->file_extensions) {
            if (equals_ignoring_ascii_case(candidate, extension))
                return &*it;
        }
    }
    return nullptr;
}

SyntaxDefinition const* SyntaxSet::find_by_token(std::string_view token) const
{
    if (auto const* syntax = find_by_extension(token))
        return syntax;
    for (auto it = m_syntaxes.rbegin(); it != m_syntaxes.rend(); ++it) {
        if (equals_ignoring_ascii_case(it->name, token))
            return &*it;
    }
    return nullptr;
}

Result<std::shared_ptr<json::Value const>> SyntaxSet::grammar(std::string_view scope_name) const
{
    std::string file;
    for (auto const& syntax : m_syntaxes) {
        if (syntax.scope_name == scope_name)
            file = syntax.grammar_file;
    }
    bool const of_a_syntax = !file.empty();
    for (auto const& [scope, grammar_file] : m_embedded_grammars) {
        if (file.empty() && scope == scope_name)
            file = grammar_file;
    }

    std::scoped_lock lock(m_cache->mutex);
    if (auto found = m_cache->grammars.find(scope_name); found != m_cache->grammars.end())
        return found->second;
    std::shared_ptr<json::Value const> grammar;
    if (!file.empty()) {
        // Reading under the lock keeps two threads from parsing the same grammar; it happens once per grammar.
        std::uint64_t digest = 0;
        std::vector<std::filesystem::path> kept_forms;
        if (!m_cache_folder.empty()) {
            kept_forms.push_back(m_cache_folder / (file + ".grammar"));
            if (!m_shipped_folder.empty())
                kept_forms.push_back(m_shipped_folder / (file + ".grammar"));
        }
        bool from_form = false;
        // A syntax's pattern cache is opened as soon as its grammar's digest is known, before the grammar is read:
        // the machine code it compiles ahead is under way meanwhile.
        auto open_patterns = [&](std::uint64_t known) {
            if (!of_a_syntax)
                return;
            m_cache->grammar_digests.emplace(std::string(scope_name), known);
            opened_pattern_cache(std::string(scope_name), file);
        };
        auto read = read_grammar(m_grammar_folder / (file + ".json"), m_cache_folder.empty() ? nullptr : &digest,
            kept_forms, &from_form, open_patterns);
        if (read.is_error())
            return read.release_error();
        grammar = read.release_value();
        if (!m_cache_folder.empty()) {
            m_cache->grammar_digests.emplace(std::string(scope_name), digest);
            if (!from_form)
                m_cache->forms_to_keep.emplace(file, std::make_pair(digest, grammar));
        }
    }
    m_cache->grammars.emplace(std::string(scope_name), grammar);
    return grammar;
}

Result<std::unique_ptr<detail::RuleTable>> SyntaxSet::acquire_rule_table(SyntaxDefinition const& syntax) const
{
    {
        std::scoped_lock lock(m_cache->mutex);
        auto& idle = m_cache->idle_tables[syntax.scope_name];
        if (!idle.empty()) {
            auto table = std::move(idle.back());
            idle.pop_back();
            return table;
        }
    }
    return detail::RuleTable::create(*this, syntax);
}

Result<bool> SyntaxSet::compile_whole_grammar(SyntaxDefinition const& syntax) const
{
    if (syntax.grammar_file.empty())
        return true;
    auto table = acquire_rule_table(syntax);
    if (table.is_error())
        return table.release_error();
    auto compiled = table.value()->compile_every_rule();
    release_rule_table(table.release_value());
    return compiled;
}

void SyntaxSet::release_rule_table(std::unique_ptr<detail::RuleTable> table) const
{
    detail::PatternCache* patterns = nullptr;
    std::map<std::string, std::pair<std::uint64_t, std::shared_ptr<json::Value const>>, std::less<>> forms;
    {
        std::scoped_lock lock(m_cache->mutex);
        if (auto found = m_cache->pattern_caches.find(table->root_scope()); found != m_cache->pattern_caches.end())
            patterns = found->second.get();
        m_cache->idle_tables[table->root_scope()].push_back(std::move(table));
        forms.swap(m_cache->forms_to_keep);
    }
    // Written once the tokenizer is done, outside any line's time. A cache that cannot be written only costs the next
    // set the work again; the next release tries once more.
    if (patterns != nullptr)
        (void)patterns->write();
    for (auto const& [file, read] : forms)
        keep_form(m_cache_folder / (file + ".grammar"), read.first, *read.second);
}

detail::PatternCache* SyntaxSet::pattern_cache(SyntaxDefinition const& syntax) const
{
    if (m_cache_folder.empty() || syntax.grammar_file.empty())
        return nullptr;
    std::scoped_lock lock(m_cache->mutex);
    return opened_pattern_cache(syntax.scope_name, syntax.grammar_file);
}

detail::PatternCache* SyntaxSet::opened_pattern_cache(
    std::string const& scope_name, std::string const& grammar_file) const
{
    auto& cache = m_cache->pattern_caches[scope_name];
    if (cache == nullptr) {
        auto const digest = m_cache->grammar_digests.find(scope_name);
        auto const file = grammar_file + ".patterns";
        cache = detail::PatternCache::open(m_cache_folder / file,
            digest != m_cache->grammar_digests.end() ? digest->second : 0,
            m_shipped_folder.empty() ? std::filesystem::path() : m_shipped_folder / file);
        cache->compile_machine_code_ahead();
    }
    return cache.get();
}

} // namespace platform::highlight
