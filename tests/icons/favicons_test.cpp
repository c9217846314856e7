/*
 * Runs favicon lookups against a local HTTPS test site and a temporary cache folder, with an
 * optional hub callback as the last source. A lookup tries the cached file, then the site's
 * /favicon.ico, then the icons its front page links to, then the hub, and leaves an .icon or a
 * .none file behind. Tests set up the site, the folder or the hook first, then compare the
 * returned data URL, the files and the site's ordered request log. Because each get() builds a new
 * resolver, what one lookup leaves for the next is on disk.
 */
#include "icons/favicons.h"

#include "support/temp_folder.h"
#include "support/test_site.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The 8-byte PNG signature and its Base64.
const std::string pngIcon = "\x89PNG\r\n\x1a\n";
// Eight bytes are two groups of three and two left over, so the 12 characters end in a single "=".
const std::string pngUrl = "data:image/png;base64,iVBORw0KGgo=";
// A real image that mime() does not recognise, so a download can succeed and still yield no usable
// icon.
const std::string svgIcon = R"(<svg xmlns="http://www.w3.org/2000/svg"/>)";

// Needs a size of at least 8, since the unsigned subtraction would wrap below that. The filler
// keeps the signature in front, so any such size still counts as a PNG.
std::string png(size_t size) {
    return pngIcon + std::string(size - pngIcon.size(), 'p');
}

class FaviconsTest : public ::testing::Test {
  protected:
    // Only names the folder and does not create it, so a test can tell from its existence whether
    // a lookup touched the disk.
    void SetUp() override { folder_ = root_.path() / "support" / "favicons"; }

    // Downloads reach the local test site only, trusting its certificate.
    favicons::SiteFetch how() const { return {false, site_.caFile(), site_.connectTo()}; }
    // Reads folder_ and viaHub_ at the time of the call, so a test may change either between two
    // lookups.
    std::optional<std::string> get(std::string_view domain) const {
        return favicons::Resolver(folder_, viaHub_, how()).get(domain);
    }

    // A cache file, written before the lookup.
    void plant(const std::string& name, const std::string& bytes) {
        // Does nothing when the folder is already there, so a test can plant several files in
        // turn.
        fs::create_directories(folder_);
        writeFile(folder_ / name, bytes);
    }

    TestSite site_{{"site.test", "www.example.test", "cdn.test"}};
    TempFolder root_;
    fs::path folder_;
    // Empty unless a test sets it; without it a lookup ends with the site's own answer.
    favicons::HubHook viaHub_;
};

TEST(Mime, RecognisesFiveImageTypesByTheirFirstBytes) {
    using namespace std::string_literals;
    // The s suffix keeps the length of literals holding zero bytes; as plain C strings they would
    // end at the first one and be empty. In the RIFF cases bytes 4 to 7 are arbitrary, the first
    // tag matches in either case, and WEBP must be in capitals.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\x89PNG", "image/png"},
        {"\x00\x00\x01\x00"s, "image/x-icon"},
        {"\xFF\xD8", "image/jpeg"},
        {"GIF89a", "image/gif"},
        {"RIFF\x01\x02\x03\x04WEBPV", "image/webp"},
        {"rIfF\x01\x02\x03\x04WEBPV", "image/webp"},
        {"RIFF\x01\x02\x03\x04WEBP", std::nullopt},  // 12 bytes: too short
        {"RIFF\x01\x02\x03\x04webpV", std::nullopt},
        {"\x00\x00\x02\x00"s, std::nullopt},  // a cursor, not an icon
        {"\x89PN", std::nullopt},
        {"GI", std::nullopt},
        {"", std::nullopt},
        {R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", std::nullopt},
    };
    for (const auto& [bytes, type] : cases) {
        EXPECT_EQ(favicons::mime(bytes), type) << bytes;
    }
}

TEST_F(FaviconsTest, ResolvesInLowerCaseAndCachesForGood) {
    site_.serve("site.test", "/favicon.ico", pngIcon);
    EXPECT_EQ(get("Site.TEST"), pngUrl);
    EXPECT_EQ(readFile(folder_ / "site.test.icon"), pngIcon);
    EXPECT_EQ(fs::status(folder_).permissions(), fs::perms::owner_all) << "the sites are private";
    EXPECT_EQ(site_.requests(), Strings{"site.test/favicon.ico"});

    // From here the site would refuse, so the same URL with the request count still at 1 can only
    // come from the cache file.
    site_.serve("site.test", "/favicon.ico", "", 404);
    EXPECT_EQ(get("site.test"), pngUrl);
    EXPECT_EQ(site_.requests().size(), 1u);
}

TEST_F(FaviconsTest, CachedIconComesBackAsBase64DataUrl) {
    // Larger than one encoding piece, checked against a one-piece encoding.
    const std::string large = png((3 << 20) + 2);
    // Base64 takes 4 characters for each 3 bytes begun, and EVP_EncodeBlock adds a NUL, hence the
    // + 1. For 3145730 bytes that is 4 * 1048577 = 4194308 characters. The returned length leaves
    // out the NUL, so the resize drops it.
    std::string largeBase64(4 * ((large.size() + 2) / 3) + 1, '\0');
    largeBase64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(largeBase64.data()),
                                       reinterpret_cast<const unsigned char*>(large.data()),
                                       static_cast<int>(large.size())));
    // The lengths leave every remainder by three: 9 and 6 bytes need no padding, 10 bytes end in
    // "==", and the large icon ends in "=". The large one is also far above the 200000 bytes a
    // download may have, so that limit does not apply to cached files.
    const std::pair<std::string, std::string> cases[] = {
        {pngIcon + "x", "data:image/png;base64,iVBORw0KGgp4"},
        {pngIcon + "xy", "data:image/png;base64,iVBORw0KGgp4eQ=="},
        {"GIF89a", "data:image/gif;base64,R0lGODlh"},
        {large, "data:image/png;base64," + largeBase64},
    };
    for (const auto& [bytes, url] : cases) {
        plant("site.test.icon", bytes);
        EXPECT_EQ(get("site.test"), url) << bytes.size();
    }
    EXPECT_TRUE(site_.requests().empty());
}

TEST_F(FaviconsTest, RejectedDomainsTouchNeitherDiskNorNetwork) {
    // Both the site and the hub could supply an icon, so a miss here must come from the check of
    // the domain itself.
    site_.serve("site.test", "/favicon.ico", pngIcon);
    int hubCalls = 0;
    viaHub_ = [&](const std::string&) {
        ++hubCalls;
        return std::optional<std::string>(pngIcon);
    };
    // In turn: no dot, an IP address, a one-letter last label, a digit in the last label, an
    // underscore, a trailing newline, and nothing at all.
    for (const char* domain :
         {"localhost", "127.0.0.1", "site.t", "site.t3st", "si_te.test", "site.test\n", ""}) {
        EXPECT_EQ(get(domain), std::nullopt) << domain;
    }
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_TRUE(site_.requests().empty());
    EXPECT_EQ(hubCalls, 0);
}

TEST_F(FaviconsTest, CacheThatIsNoImageIsPassedOver) {
    site_.serve("site.test", "/favicon.ico", pngIcon);
    // The planted file is readable but no recognised image, so the lookup goes to the site and
    // overwrites it.
    plant("site.test.icon", svgIcon);
    EXPECT_EQ(get("site.test"), pngUrl);
    EXPECT_EQ(readFile(folder_ / "site.test.icon"), pngIcon);

    // Unreadable, and the icon cannot be written over it: still returned.
    fs::create_directories(folder_ / "cdn.test.icon");
    site_.serve("cdn.test", "/favicon.ico", pngIcon);
    EXPECT_EQ(get("cdn.test"), pngUrl);
    EXPECT_TRUE(fs::is_directory(folder_ / "cdn.test.icon"));
}

TEST_F(FaviconsTest, UnreadableFolderStillYieldsTheIcon) {
    // A plain file stands where a parent folder is needed, so nothing below it can be read or
    // created. Losing the cache must not cost the caller the icon.
    writeFile(root_.path() / "file", "");
    folder_ = root_.path() / "file" / "favicons";
    site_.serve("site.test", "/favicon.ico", pngIcon);
    EXPECT_EQ(get("site.test"), pngUrl);
}

TEST_F(FaviconsTest, SvgFaviconGivesWayToTheLinkedPng) {
    site_.serve("site.test", "/favicon.ico", svgIcon);
    // Covers upper-case tags and attributes, single quotes, and "shortcut icon" as a rel value;
    // the stylesheet link must be ignored.
    site_.serve("site.test", "/",
                R"(<html><head><link rel="stylesheet" href="/s.css">)"
                R"(<LINK REL="icon" TYPE="image/svg+xml" HREF="/img/icon.svg">)"
                R"(<link rel='shortcut icon' href='/img/icon.png'></head></html>)");
    site_.serve("site.test", "/img/icon.svg", svgIcon);
    site_.serve("site.test", "/img/icon.png", pngIcon);
    EXPECT_EQ(get("site.test"), pngUrl);
    // The order matters: links are tried as they stand in the page, and the SVG is fetched and
    // refused before the PNG is reached.
    EXPECT_EQ(site_.requests(), (Strings{"site.test/favicon.ico", "site.test/",
                                         "site.test/img/icon.svg", "site.test/img/icon.png"}));
}

TEST_F(FaviconsTest, LinksOffHttpsAreSkipped) {
    // The skipped http and data links lead to the same PNG bytes as the last one, so the result
    // alone could not show which was used; the request log does. "//cdn.test/c.png" takes its
    // scheme from the page and becomes https.
    site_.serve("site.test", "/",
                R"(<link rel="icon" href="http://site.test/plain.png">)"
                R"(<link rel="icon" href="data:image/png;base64,iVBORw0KGgo=">)"
                R"(<link rel="icon" href="javascript:void 0">)"
                R"(<link rel="icon" href="//cdn.test/c.png">)");
    site_.serve("site.test", "/plain.png", pngIcon);
    site_.serve("cdn.test", "/c.png", pngIcon);
    EXPECT_EQ(get("site.test"), pngUrl);
    EXPECT_EQ(site_.requests(), (Strings{"site.test/favicon.ico", "site.test/", "cdn.test/c.png"}));
}

TEST_F(FaviconsTest, RedirectsAreFollowedToHttpsOnly) {
    site_.redirect("site.test", "/favicon.ico", "https://cdn.test/real.png");
    site_.serve("cdn.test", "/real.png", pngIcon);
    EXPECT_EQ(get("site.test"), pngUrl);

    // Both addresses the lookup tries on this host lead to plain http, so no icon is found and the
    // miss is recorded.
    const std::string plain = "http://127.0.0.1:" + std::to_string(site_.port()) + "/real.png";
    site_.redirect("www.example.test", "/favicon.ico", plain);
    site_.redirect("www.example.test", "/", plain);
    EXPECT_EQ(get("www.example.test"), std::nullopt);
    EXPECT_TRUE(fs::exists(folder_ / "www.example.test.none"));
}

TEST_F(FaviconsTest, FetchTakesOnlyA200WithABodyWithinTheLimit) {
    site_.serve("site.test", "/ok", "body");
    site_.serve("site.test", "/missing", "body", 404);
    site_.serve("site.test", "/broken", "body", 500);
    site_.serve("site.test", "/empty", "");
    // The limit is inclusive: the four bytes of "body" pass with 4 and fail with 3.
    EXPECT_EQ(favicons::fetch("https://site.test/ok", 4, how()), "body");
    EXPECT_EQ(favicons::fetch("https://site.test/ok", 3, how()), std::nullopt);
    EXPECT_EQ(favicons::fetch("https://site.test/missing", 100, how()), std::nullopt);
    EXPECT_EQ(favicons::fetch("https://site.test/broken", 100, how()), std::nullopt);
    EXPECT_EQ(favicons::fetch("https://site.test/empty", 100, how()), std::nullopt);
    EXPECT_EQ(favicons::fetch("https://unknown.test/ok", 100, how()), std::nullopt);
    EXPECT_EQ(favicons::fetch("http://site.test/ok", 100, how()), std::nullopt);
    // The scheme is compared as written, so capitals are refused before any request is sent.
    EXPECT_EQ(favicons::fetch("HTTPS://site.test/ok", 100, how()), std::nullopt);
    // Two for /ok and one each for /missing, /broken and /empty; the unknown host and the two
    // refused schemes never reach the site.
    EXPECT_EQ(site_.requests().size(), 5u);
}

TEST_F(FaviconsTest, UntrustedCertificateIsRefused) {
    site_.serve("site.test", "/ok", "body");
    // The connection still leads to the test site, but without its caFile the handshake fails, so
    // no request for /ok is logged.
    EXPECT_EQ(favicons::fetch("https://site.test/ok", 100, {false, "", site_.connectTo()}),
              std::nullopt);
    EXPECT_TRUE(site_.requests().empty());
}

// Each case serves some of the site and says whether an icon is found.
struct LimitCase {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores.
    const char* name;
    // Empty means that nothing is served at this address; the same holds for the page.
    std::string favicon;
    std::string page;
    bool found;
};

// GoogleTest finds this by argument type, so it must stay in the struct's namespace; without it,
// failures would show the struct's raw bytes.
void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

class FaviconLimits : public FaviconsTest, public ::testing::WithParamInterface<LimitCase> {};

const std::string linkTag = R"(<link rel="icon" href="/i.png">)";

// The link starts at `offset`; spaces pad the page to `size` bytes.
std::string pageWithLinkAt(size_t offset, size_t size) {
    // A size below the page's length adds no padding; the check keeps the unsigned subtraction
    // from wrapping. With size 0 the page ends at the link's last byte.
    std::string page = std::string(offset, ' ') + linkTag;
    return page + std::string(size > page.size() ? size - page.size() : 0, ' ');
}

TEST_P(FaviconLimits, BoundOnTheBytesRead) {
    const auto& c = GetParam();
    if (!c.favicon.empty()) {
        site_.serve("site.test", "/favicon.ico", c.favicon);
    }
    if (!c.page.empty()) {
        site_.serve("site.test", "/", c.page);
    }
    // Served in every case, so a miss is due to a limit and not to a missing icon.
    site_.serve("site.test", "/i.png", pngIcon);
    EXPECT_EQ(get("site.test").has_value(), c.found);
}

// Each limit is tested at its last accepted value and one byte beyond. The tag has 31 bytes, so
// starting at 119969 it ends at byte 120000 and is found, while one byte later its ">" falls
// outside the part searched. A page of 400001 bytes is dropped whole, even with its link at the
// very start.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, FaviconLimits,
    ::testing::Values(
        LimitCase{"icon_of_200000", png(200000), "", true},
        LimitCase{"icon_of_200001", png(200001), "", false},
        LimitCase{"page_of_400000", "", pageWithLinkAt(0, 400000), true},
        LimitCase{"page_of_400001", "", pageWithLinkAt(0, 400001), false},
        LimitCase{"link_ending_at_120000", "", pageWithLinkAt(120000 - linkTag.size(), 0), true},
        LimitCase{"link_past_120000", "", pageWithLinkAt(120001 - linkTag.size(), 0), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaviconsTest, CompleteFailureSilencesTheSiteForAWeek) {
    EXPECT_EQ(get("site.test"), std::nullopt);
    const fs::path none = folder_ / "site.test.none";
    ASSERT_TRUE(fs::exists(none));
    EXPECT_EQ(fs::file_size(none), 0u);
    EXPECT_EQ(site_.requests(), (Strings{"site.test/favicon.ico", "site.test/"}));

    using namespace std::chrono_literals;
    // A week is 7 * 86400 = 604800 seconds. The second case stays a minute short to leave room for
    // the test's own running time, and the negative age puts the file an hour into the future,
    // which still counts as fresh. The expired case must come last, because the check after the
    // loop looks at the date it leaves.
    const struct {
        std::chrono::seconds age;
        bool asksAgain;
    } cases[] = {{0s, false}, {604800s - 60s, false}, {-3600s, false}, {604800s + 1s, true}};
    for (const auto& c : cases) {
        const auto before = site_.requests().size();
        // The age of a miss is its file's modification time, so backdating the file replaces
        // waiting.
        fs::last_write_time(none, fs::file_time_type::clock::now() - c.age);
        EXPECT_EQ(get("site.test"), std::nullopt);
        EXPECT_EQ(site_.requests().size() > before, c.asksAgain) << c.age.count();
    }
    // The retry that failed again dated the entry anew.
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(none), 60s);
}

TEST_F(FaviconsTest, HubIsAskedOnlyAfterTheSiteFailed) {
    Strings asked;
    std::optional<std::string> hubReply = pngIcon;
    viaHub_ = [&](const std::string& domain) {
        // Notes how many requests the site had seen when the hub was asked, which shows the order
        // of the two.
        asked.push_back(domain + " after " + std::to_string(site_.requests().size()));
        return hubReply;
    };

    site_.serve("site.test", "/favicon.ico", pngIcon);
    EXPECT_EQ(get("site.test"), pngUrl);
    EXPECT_TRUE(asked.empty());

    EXPECT_EQ(get("Cdn.Test"), pngUrl);
    // One request came from the site.test lookup and two from cdn.test, whose icon and page both
    // failed before the hub was asked.
    EXPECT_EQ(asked, Strings{"cdn.test after 3"});
    EXPECT_EQ(readFile(folder_ / "cdn.test.icon"), pngIcon);

    // The hub's reply must pass the same image check as a download, so an SVG ends as a recorded
    // miss.
    hubReply = svgIcon;
    EXPECT_EQ(get("www.example.test"), std::nullopt);
    EXPECT_TRUE(fs::exists(folder_ / "www.example.test.none"));
}

TEST_F(FaviconsTest, AHubThatCannotAnswerNowLeavesNoMissBehind) {
    int hubCalls = 0;
    bool busy = true;
    viaHub_ = [&](const std::string&) -> std::optional<std::string> {
        ++hubCalls;
        if (busy) {
            // The exception must not escape get(), and unlike an unusable reply it must leave no
            // .none file, which would silence the domain for a week.
            throw std::runtime_error("busy");
        }
        return pngIcon;
    };
    EXPECT_EQ(get("cdn.test"), std::nullopt);
    EXPECT_FALSE(fs::exists(folder_ / "cdn.test.none"));
    busy = false;
    EXPECT_EQ(get("cdn.test"), pngUrl);
    EXPECT_EQ(hubCalls, 2);
}

TEST_F(FaviconsTest, ConcurrentRunsAgreeOnOneIcon) {
    // A cache file caught half written would still begin with the PNG signature and pass as an
    // image, so the test compares whole contents.
    site_.serve("site.test", "/favicon.ico", png(150000));
    std::vector<std::optional<std::string>> results(4);
    std::vector<std::thread> threads;
    // The vector keeps its size, so each thread can hold a reference to its own element; the
    // results are read only after every join.
    for (auto& result : results) {
        threads.emplace_back([this, &result] { result = get("site.test"); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, *results.front());
    }
    EXPECT_EQ(readFile(folder_ / "site.test.icon"), png(150000));
}

}  // namespace
