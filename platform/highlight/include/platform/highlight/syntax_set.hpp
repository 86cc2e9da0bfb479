#pragma once

#include "platform/highlight/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::base::json {
class Value;
} // namespace platform::base::json

namespace platform::highlight {

namespace json = platform::base::json;

namespace detail {
    class PatternCache;
    class RuleTable;
    struct TokenizerState;
} // namespace detail

/// A syntax: the name callers know it by, its grammar's root scope, where its grammar lives and the file
/// extensions (without the dot) it is chosen for.
struct SyntaxDefinition {
    std::string name;
    std::string scope_name;
    std::string grammar_file; // file stem below the grammar folder; empty for plain text
    std::vector<std::string> file_extensions;
};

/// The syntaxes the highlighter knows, with their TextMate grammars (JSON files, one per grammar, named
/// `<grammar_file>.json`) read from a folder on first use and kept for the life of the set. The first syntax is
/// "Plain Text", which has no grammar. A set is shared by threads through a `std::shared_ptr<SyntaxSet const>`:
/// reading grammars and handing out compiled grammars are guarded inside.
///
/// With a cache folder, what is worked out of a syntax's patterns (what each requires of a match, its translations
/// for the second engine) is kept there, one file per syntax (`<grammar_file>.patterns`), written when a tokenizer
/// gives its grammar back after something was added: a later set reads it instead of working it out again. A file
/// written for another version of the grammar, of this library or of the engines, or damaged, is ignored and
/// replaced. A folder of such files written ahead for whole grammars (by the build, installed with the grammars, only
/// read) may be named beside it: a syntax whose file in the cache folder holds nothing good yet starts from its file
/// there, under the same checks, and the cache folder then keeps what that use asked of it.
class SyntaxSet {
public:
    /// The built-in syntaxes, their grammars read from `grammar_folder`; what they work out kept in `cache_folder`
    /// unless it is empty, starting from what `shipped_folder` holds, unless empty, where that keeps nothing yet.
    static std::shared_ptr<SyntaxSet const> load_defaults(std::filesystem::path grammar_folder,
        std::filesystem::path cache_folder = {}, std::filesystem::path shipped_folder = {});

    /// A set of the given syntaxes; the first one is the plain-text syntax used when a lookup finds nothing.
    /// `embedded_grammars` names grammars (scope name, file stem) that are no syntax of their own but may be
    /// included by the others.
    SyntaxSet(std::filesystem::path grammar_folder, std::vector<SyntaxDefinition> syntaxes,
        std::vector<std::pair<std::string, std::string>> embedded_grammars = {},
        std::filesystem::path cache_folder = {}, std::filesystem::path shipped_folder = {});
    ~SyntaxSet();
    SyntaxSet(SyntaxSet const&) = delete;
    SyntaxSet& operator=(SyntaxSet const&) = delete;

    std::filesystem::path const& grammar_folder() const { return m_grammar_folder; }
    std::filesystem::path const& cache_folder() const { return m_cache_folder; }
    std::vector<SyntaxDefinition> const& syntaxes() const { return m_syntaxes; }
    SyntaxDefinition const& plain_text() const { return m_syntaxes.front(); }

    /// The syntax with exactly this name, searching from the last syntax to the first; null when none has it.
    SyntaxDefinition const* find_by_name(std::string_view name) const;
    /// The syntax listing this file extension (ASCII letters compared without case), searching from the last
    /// syntax to the first; null when none lists it.
    SyntaxDefinition const* find_by_extension(std::string_view extension) const;
    /// A syntax named by a code-fence token: by extension, else by name without regard to ASCII case.
    SyntaxDefinition const* find_by_token(std::string_view token) const;

    /// Compiles the whole of `syntax`'s grammar, and of every grammar it includes, for the next tokenizer of that
    /// syntax, which otherwise compiles each rule when a line first reaches it; fails when a grammar cannot be read or
    /// a rule cannot be resolved. Nothing to do for plain text.
    Result<bool> compile_whole_grammar(SyntaxDefinition const& syntax) const;

private:
    friend class detail::RuleTable;
    struct GrammarCache;

    /// The parsed grammar whose root scope is `scope_name`: null when the set has no grammar of that scope, an
    /// error when its file cannot be read or parsed.
    Result<std::shared_ptr<json::Value const>> grammar(std::string_view scope_name) const;

    /// A compiled grammar for `syntax` that no other tokenizer uses until it is given back.
    Result<std::unique_ptr<detail::RuleTable>> acquire_rule_table(SyntaxDefinition const& syntax) const;
    void release_rule_table(std::unique_ptr<detail::RuleTable> table) const;

    /// What is kept of the patterns of `syntax`, whose grammar has been read; null without a cache folder.
    detail::PatternCache* pattern_cache(SyntaxDefinition const& syntax) const;
    /// The same for the syntax of root scope `scope_name` and grammar file `grammar_file`, opened now when it was not
    /// yet; the cache's lock is held and the grammar's digest known.
    detail::PatternCache* opened_pattern_cache(std::string const& scope_name, std::string const& grammar_file) const;

    friend class LineTokenizer;
    friend struct detail::TokenizerState;

    std::filesystem::path m_grammar_folder;
    std::filesystem::path m_cache_folder;
    std::filesystem::path m_shipped_folder;
    std::vector<SyntaxDefinition> m_syntaxes;
    std::vector<std::pair<std::string, std::string>> m_embedded_grammars;
    std::unique_ptr<GrammarCache> m_cache;
};

} // namespace platform::highlight
