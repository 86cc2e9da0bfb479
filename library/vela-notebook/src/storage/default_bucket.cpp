/*
 * Builds a dict of the hosted store's bucket name and endpoint, leaving its access keys out.
 */
#include "storage/default_bucket.hpp"

namespace vela_notebook::storage {

value::Dict storage_default_bucket(HostedStoreSettings const& hosted)
{
    value::Dict options;
    options.insert("bucket", value::Value(hosted_bucket_name));
    options.insert("endpoint", value::Value(hosted.endpoint));
    return options;
}

} // namespace vela_notebook::storage
