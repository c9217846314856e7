#include "shell/app_scheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace {

// Rows that expect a failure leave `mimeType` out, since it is compared only when a resource was
// found.
struct SchemeCase {
    const char* url;
    std::optional<std::string> body;  // none: the request fails
    const char* mimeType = "";
};

class AppSchemeTest : public testing::Test {
  protected:
    void SetUp() override {
        writeFile(root() / "index.html", "<!doctype html>");
        writeFile(root() / "app.js", "export {};");
        writeFile(root() / "css" / "app.css", "body{}");
        // The capital letters check that the extension is matched without regard to case.
        writeFile(root() / "fonts" / "ui.WOFF2", "wOF2");
        writeFile(root() / "data" / "blob", "raw");
        writeFile(root() / "notes.xyz", "?");
        writeFile(root() / "a b.svg", "<svg/>");
        // Beside the page folder, never served.
        writeFile(folder_.path() / "secret.txt", "outside");
        // The name begins with "web" too, so comparing paths as plain text would take this folder
        // for part of the page folder.
        writeFile(folder_.path() / "web2" / "index.html", "sibling");
    }
    std::filesystem::path root() const { return folder_.path() / "web"; }

    TempFolder folder_;
};

TEST_F(AppSchemeTest, MapsUrlsToFilesInsideThePageFolderOnly) {
    // Host, query and fragment play no part in finding the file, and only the bare "/" falls back
    // to index.html. Dots may stay inside the folder, as in css/../index.html, but the check has
    // to come after percent-decoding: %2E%2E%2F becomes "../". A decoded zero byte is refused,
    // because a C string would end there and name index.html.
    const SchemeCase cases[] = {
        {"vault://app/index.html", "<!doctype html>", "text/html"},
        {"vault://app/", "<!doctype html>", "text/html"},
        {"vault://other/index.html", "<!doctype html>", "text/html"},
        {"vault://app/index.html?x=1#top", "<!doctype html>", "text/html"},
        {"vault://app/css/app.css", "body{}", "text/css"},
        {"vault://app/app.js", "export {};", "text/javascript"},
        {"vault://app/fonts/ui.WOFF2", "wOF2", "font/woff2"},
        {"vault://app/a%20b.svg", "<svg/>", "image/svg+xml"},
        {"vault://app/data/blob", "raw", "application/octet-stream"},
        {"vault://app/notes.xyz", "?", "application/octet-stream"},
        {"vault://app/css/../index.html", "<!doctype html>", "text/html"},
        {"vault://app//css/app.css", "body{}", "text/css"},
        // The folder itself, folders, missing files.
        {"vault://app", std::nullopt},
        {"vault://app/css/", std::nullopt},
        {"vault://app/css", std::nullopt},
        {"vault://app/missing.html", std::nullopt},
        // Climbing out, plainly or percent-encoded, into the parent or a sibling.
        {"vault://app/../secret.txt", std::nullopt},
        {"vault://app/css/../../secret.txt", std::nullopt},
        {"vault://app/%2e%2e/secret.txt", std::nullopt},
        {"vault://app/%2E%2E%2Fsecret.txt", std::nullopt},
        {"vault://app/..%2fweb2/index.html", std::nullopt},
        {"vault://app/%2e%2e", std::nullopt},
        // Undecodable paths.
        {"vault://app/index.html%00.png", std::nullopt},
        {"vault://app/%zz", std::nullopt},
        {"vault://app/index.html%", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto resource = loadSchemeResource(root(), c.url);
        // Stops at the first mismatch, so the body below is read only when the row has one.
        ASSERT_EQ(resource.has_value(), c.body.has_value());
        if (resource) {
            EXPECT_EQ(resource->body, *c.body);
            EXPECT_EQ(resource->mimeType, c.mimeType);
        }
    }
}

TEST_F(AppSchemeTest, HtmlCarriesAPolicyThatKeepsThePageOffTheNetwork) {
    auto page = loadSchemeResource(root(), "vault://app/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->contentSecurityPolicy, pageContentSecurityPolicy);
    std::string policy = page->contentSecurityPolicy;
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
    // Finding no "http" rules out https sources as well.
    EXPECT_EQ(policy.find("http"), std::string::npos);

    auto script = loadSchemeResource(root(), "vault://app/app.js");
    ASSERT_TRUE(script);
    // Only the page carries the policy; for a script the field stays empty.
    EXPECT_TRUE(script->contentSecurityPolicy.empty());
}

TEST_F(AppSchemeTest, ServesFromAFolderNamedWithATrailingSlashOrDots) {
    EXPECT_TRUE(loadSchemeResource(root().string() + "/", "vault://app/css/app.css"));
    // Resolves to the page folder itself, so the folder must be normalized before paths are
    // compared with it.
    EXPECT_TRUE(loadSchemeResource(root() / "css" / "..", "vault://app/css/app.css"));
    // The trailing slash must not weaken the check against climbing out.
    EXPECT_FALSE(loadSchemeResource(root().string() + "/", "vault://app/../secret.txt"));
}

}  // namespace
