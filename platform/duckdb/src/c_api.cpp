/*
 * Opens the DuckDB library at run time and turns it into a table of typed function pointers.
 * `load_api` is the way in: it looks for a table already built for the path and otherwise has
 * `load_uncached` open the library and resolve the functions by name. One unresolved name fails
 * the whole load. Successful tables stay in a static map guarded by a mutex, so later callers
 * share the same object.
 */
#include "c_api.hpp"

#include <platform/base/loaded_library.hpp>

#include <map>
#include <mutex>
#include <string>

namespace platform::duckdb::c_api {

namespace {

    // Builds a fresh table and knows nothing of the cache; `load_api` holds its lock around the
    // call. Both failure messages carry the path, so the text alone tells which library was meant.
    Result<std::shared_ptr<Api const>> load_uncached(std::filesystem::path const& path)
    {
        // The library is never closed: DuckDB keeps process-wide state (allocators, thread-locals) that must outlive
        // every database, and closing it while a thread of it still runs would crash.
        auto library = base::load_library(path.c_str());
        if (library.is_error())
            return Error { "fail to load the DuckDB library " + path.string() + ": " + library.error().message };
        auto api = std::make_shared<Api>();
        base::SymbolLoader loader(library.value());
        // Lookups go by name alone, so the field's declared type in `Api` must match the C
        // function; a mismatch compiles and then calls through the wrong signature. A new field in
        // `Api` needs its own line here, or it stays null without being reported.
        loader.load(api->library_version, "duckdb_library_version");
        loader.load(api->free, "duckdb_free");
        loader.load(api->create_config, "duckdb_create_config");
        loader.load(api->set_config, "duckdb_set_config");
        loader.load(api->destroy_config, "duckdb_destroy_config");
        loader.load(api->open_ext, "duckdb_open_ext");
        loader.load(api->close, "duckdb_close");
        loader.load(api->connect, "duckdb_connect");
        loader.load(api->disconnect, "duckdb_disconnect");
        loader.load(api->interrupt, "duckdb_interrupt");
        loader.load(api->query, "duckdb_query");
        loader.load(api->destroy_result, "duckdb_destroy_result");
        loader.load(api->result_error, "duckdb_result_error");
        loader.load(api->column_count, "duckdb_column_count");
        loader.load(api->column_name, "duckdb_column_name");
        loader.load(api->column_type, "duckdb_column_type");
        loader.load(api->column_logical_type, "duckdb_column_logical_type");
        loader.load(api->decimal_width, "duckdb_decimal_width");
        loader.load(api->decimal_scale, "duckdb_decimal_scale");
        loader.load(api->decimal_internal_type, "duckdb_decimal_internal_type");
        loader.load(api->destroy_logical_type, "duckdb_destroy_logical_type");
        loader.load(api->fetch_chunk, "duckdb_fetch_chunk");
        loader.load(api->destroy_data_chunk, "duckdb_destroy_data_chunk");
        loader.load(api->data_chunk_get_size, "duckdb_data_chunk_get_size");
        loader.load(api->data_chunk_get_vector, "duckdb_data_chunk_get_vector");
        loader.load(api->vector_get_data, "duckdb_vector_get_data");
        loader.load(api->vector_get_validity, "duckdb_vector_get_validity");
        loader.load(api->prepare, "duckdb_prepare");
        loader.load(api->prepare_error, "duckdb_prepare_error");
        loader.load(api->nparams, "duckdb_nparams");
        loader.load(api->bind_null, "duckdb_bind_null");
        loader.load(api->bind_boolean, "duckdb_bind_boolean");
        loader.load(api->bind_int64, "duckdb_bind_int64");
        loader.load(api->bind_double, "duckdb_bind_double");
        loader.load(api->bind_varchar_length, "duckdb_bind_varchar_length");
        loader.load(api->execute_prepared, "duckdb_execute_prepared");
        loader.load(api->destroy_prepare, "duckdb_destroy_prepare");
        loader.load(api->prepared_statement_type, "duckdb_prepared_statement_type");
        loader.load(api->extract_statements, "duckdb_extract_statements");
        loader.load(api->extract_statements_error, "duckdb_extract_statements_error");
        loader.load(api->prepare_extracted_statement, "duckdb_prepare_extracted_statement");
        loader.load(api->destroy_extracted, "duckdb_destroy_extracted");
        loader.load(api->add_replacement_scan, "duckdb_add_replacement_scan");
        loader.load(api->replacement_scan_set_function_name, "duckdb_replacement_scan_set_function_name");
        loader.load(api->replacement_scan_add_parameter, "duckdb_replacement_scan_add_parameter");
        loader.load(api->create_varchar_length, "duckdb_create_varchar_length");
        loader.load(api->destroy_value, "duckdb_destroy_value");
        loader.load(api->appender_create, "duckdb_appender_create");
        loader.load(api->appender_error, "duckdb_appender_error");
        loader.load(api->append_null, "duckdb_append_null");
        loader.load(api->append_bool, "duckdb_append_bool");
        loader.load(api->append_int64, "duckdb_append_int64");
        loader.load(api->append_double, "duckdb_append_double");
        loader.load(api->append_varchar_length, "duckdb_append_varchar_length");
        loader.load(api->appender_end_row, "duckdb_appender_end_row");
        loader.load(api->appender_close, "duckdb_appender_close");
        loader.load(api->appender_destroy, "duckdb_appender_destroy");
        // Checked once after the last lookup, so no caller gets a table with a gap: a library that
        // lacks one function is refused here, not at the first call of it.
        if (!loader.missing().empty())
            return Error { "fail to load the DuckDB library " + path.string() + ": missing function "
                + loader.missing() };
        return std::shared_ptr<Api const>(std::move(api));
    }

} // namespace

// The key is the path as passed, without normalising, so two spellings of one file give two
// entries. The lock is held through the load: threads asking for the same path at once load it one
// time, and callers for other paths wait as well.
Result<std::shared_ptr<Api const>> load_api(std::filesystem::path const& path)
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<Api const>> loaded;
    std::scoped_lock lock(mutex);
    if (auto found = loaded.find(path); found != loaded.end())
        return found->second;
    // A failure leaves no entry in the map, so the next call for this path tries again.
    auto api = load_uncached(path);
    if (api.is_error())
        return api.release_error();
    // The map takes a copy of the shared pointer, which leaves `api` intact for the return and
    // keeps the table alive after callers drop theirs.
    loaded.emplace(path, api.value());
    return api;
}

} // namespace platform::duckdb::c_api
