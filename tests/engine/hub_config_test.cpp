/*
 * Checks how the engine decides which hub to use. One function filters address strings; the other
 * takes a VAULT_HUB_URL variable if it holds an acceptable address and otherwise looks through a
 * list of hub files. The cases pass in literal environments and files in a temporary folder, so
 * the real process environment plays no part. In the second test the steps build on one another,
 * since a file written in one step is still there for the calls after it.
 */
#include "engine/hub_config.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

TEST(HubConfig, UrlsNeedASchemeAndAHost) {
    for (const char* good : {"https://hub.example.org", "http://127.0.0.1:8443/base",
                             "https://user@host", "x-y+z.1://h"}) {
        EXPECT_TRUE(isAbsoluteUrl(good)) << good;
    }
    for (const char* bad :
         {"", "hub.example.org", "https://", "https:///path", "://host", "1https://host",
          "https://host name", "https://host\n", "https://:443"}) {
        EXPECT_FALSE(isAbsoluteUrl(bad)) << bad;
    }
}

TEST(HubConfig, EnvironmentThenTheFirstHubFileThatExists) {
    TempFolder temp;
    auto user = temp.path() / "user" / "hub.json";
    auto installed = temp.path() / "installed" / "hub.json";
    const std::vector<std::filesystem::path> files{user, installed};
    const std::map<std::string, std::string> none;
    const HubConfig fromFile{"https://hub.example.org", "AB12"};

    EXPECT_EQ(readHubConfig(none, files), std::nullopt);
    writeFile(installed, R"({"url": "https://hub.example.org", "fingerprint": "AB12"})");
    EXPECT_EQ(readHubConfig(none, files), fromFile);
    EXPECT_EQ(readHubConfig({{"VAULT_HUB_URL", "https://env.example.org"}}, files),
              (HubConfig{"https://env.example.org", ""}));
    // A rejected variable counts as absent and the search moves on to the files, whereas a
    // rejected file ends it.
    EXPECT_EQ(readHubConfig({{"VAULT_HUB_URL", "not a url"}}, files), fromFile);
    // Plain http would send the token in the clear: only loopback counts.
    EXPECT_EQ(readHubConfig({{"VAULT_HUB_URL", "http://hub.example.org"}}, files), fromFile);
    EXPECT_EQ(readHubConfig({{"VAULT_HUB_URL", "http://127.0.0.1:8080"}}, files),
              (HubConfig{"http://127.0.0.1:8080", ""}));

    // The user's own file wins, even when it is wrong.
    writeFile(user, R"({"url": "https://own.example.org", "fingerprint": ""})");
    EXPECT_EQ(readHubConfig(none, files), (HubConfig{"https://own.example.org", ""}));
    // The missing key makes this file invalid, though an empty fingerprint was accepted just
    // above. The installed file is still good but is not consulted.
    writeFile(user, R"({"url": "https://own.example.org"})");
    EXPECT_EQ(readHubConfig(none, files), std::nullopt);
}

TEST(HubConfig, MalformedHubFilesGiveNoConfiguration) {
    TempFolder temp;
    auto file = temp.path() / "hub.json";
    // The last text has both keys with usable values and fails only for its extra "port".
    for (const char* text : {
             "",
             "not json",
             "[]",
             R"("https://hub")",
             R"({"url": "https://hub.example.org"})",
             R"({"fingerprint": "ab"})",
             R"({"url": "hub.example.org", "fingerprint": "ab"})",
             R"({"url": "http://hub.example.org", "fingerprint": "ab"})",
             R"({"url": "ftp://hub.example.org", "fingerprint": "ab"})",
             R"({"url": "https://hub.example.org", "fingerprint": 12})",
             R"({"url": "https://hub.example.org", "fingerprint": "ab", "port": 443})",
         }) {
        writeFile(file, text);
        // With no variable and no second file to fall back on, an accepted text would show up as a
        // value.
        EXPECT_EQ(readHubConfig({}, {file}), std::nullopt) << text;
    }
}

}  // namespace
