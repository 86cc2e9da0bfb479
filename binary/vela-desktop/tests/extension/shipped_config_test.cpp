#include <vela_notebook/chat/services.hpp>

#include <gtest/gtest.h>
#include <project_paths.hpp>
#include <toml++/toml.h>

#include <string>

namespace {

// A user who chooses a model and types its key needs nothing else: the shipped configuration of every environment
// names each chat service's public address, and no key.
TEST(ShippedConfiguration, NamesEveryChatServicesPublicAddressAndNoKey)
{
    for (std::string const env : { "dev", "prod" }) {
        SCOPED_TRACE(env);
        auto const config = toml::parse_file(std::string(PROJECT_SOURCE_ROOT) + "/config/config." + env + ".toml");
        auto const services = vela_notebook::chat::chat_services_from_settings(config, {});
        for (std::size_t index = 0; index < services.access.size(); ++index) {
            auto const& access = services.access[index];
            SCOPED_TRACE(vela_notebook::chat::chat_service_name(static_cast<vela_notebook::chat::ChatService>(index)));
            EXPECT_TRUE(access.base_url.starts_with("https://")) << access.base_url;
            EXPECT_FALSE(access.base_url.ends_with("/")) << "the request paths begin with their own slash";
            EXPECT_EQ(access.base_url.find('/', std::string_view("https://").size()), std::string::npos)
                << "a scheme and a host only: " << access.base_url;
            EXPECT_TRUE(access.api_key.empty());
        }
    }
}

} // namespace
