#include "platform/highlight/syntax_set.hpp"

#include "grammar_json.hpp"
#include "pattern_cache.hpp"
#include "rule_table.hpp"
#include "syntax_catalogue.hpp"

#include <platform/base/file.hpp>

#include <map>
#include <mutex>
#include <sstream>

namespace platform::highlight {

struct SyntaxSet::GrammarCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<json::Value const>, std::less<>> grammars; // null: the set has none
    std::map<std::string, std::vector<std::unique_ptr<detail::RuleTable>>, std::less<>> idle_tables;
    // By scope, with a cache folder: the digest of each grammar file read, and what is kept of each syntax's patterns.
    std::map<std::string, std::uint64_t, std::less<>> grammar_digests;
    std::map<std::string, std::unique_ptr<detail::PatternCache>, std::less<>> pattern_caches;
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

    // The grammar in the file at `path`; the digest of the file goes to `digest` when it is not null.
    Result<std::shared_ptr<json::Value const>> read_grammar(std::filesystem::path const& path, std::uint64_t* digest)
    {
        auto const content = platform::base::read_file(path);
        if (content.is_error())
            return Error { "cannot read the grammar " + path.string() };
        if (digest != nullptr)
            *digest = detail::PatternCache::digest(content.value());
        auto parsed = detail::parse_grammar_json(content.value());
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
        auto read = read_grammar(m_grammar_folder / (file + ".json"), m_cache_folder.empty() ? nullptr : &digest);
        if (read.is_error())
            return read.release_error();
        grammar = read.release_value();
        if (!m_cache_folder.empty())
            m_cache->grammar_digests.emplace(std::string(scope_name), digest);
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
    {
        std::scoped_lock lock(m_cache->mutex);
        if (auto found = m_cache->pattern_caches.find(table->root_scope()); found != m_cache->pattern_caches.end())
            patterns = found->second.get();
        m_cache->idle_tables[table->root_scope()].push_back(std::move(table));
    }
    // Written once the tokenizer is done, outside any line's time. A cache that cannot be written only costs the next
    // set the work again; the next release tries once more.
    if (patterns != nullptr)
        (void)patterns->write();
}

detail::PatternCache* SyntaxSet::pattern_cache(SyntaxDefinition const& syntax) const
{
    if (m_cache_folder.empty() || syntax.grammar_file.empty())
        return nullptr;
    std::scoped_lock lock(m_cache->mutex);
    auto& cache = m_cache->pattern_caches[syntax.scope_name];
    if (cache == nullptr) {
        auto const digest = m_cache->grammar_digests.find(syntax.scope_name);
        auto const file = syntax.grammar_file + ".patterns";
        cache = detail::PatternCache::open(m_cache_folder / file,
            digest != m_cache->grammar_digests.end() ? digest->second : 0,
            m_shipped_folder.empty() ? std::filesystem::path() : m_shipped_folder / file);
    }
    return cache.get();
}

} // namespace platform::highlight
