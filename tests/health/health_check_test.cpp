/*
 * Runs the health check over small made-up vaults and compares the findings with the expected
 * reasons. Plain Login rows become samples; a check may first be told the master password, then
 * run takes the samples, a breach list path and the current time, and returns a report. The clock
 * is passed in, so ages are exact. An empty path means no breach list is consulted, which leaves
 * the other reasons to be tested alone.
 */
#include "health/health_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "health/breach_list.h"
#include "support/temp_folder.h"

namespace {

using health::Reason;
using Reasons = std::vector<Reason>;

// Times are in milliseconds. Putting `now` at day 1000 leaves room to go back 400 days and stay
// above zero, which matters because a change time of 0 stands for "not known".
constexpr int64_t day = 24LL * 60 * 60 * 1000;
constexpr int64_t now = 1000 * day;
const std::string masterPassword = "Correct-Horse-42";

// The row only points at its texts, so the strings behind `id` and `pass` must outlive it. Both
// times default to yesterday, so a row that doesn't set them is never reported as old.
struct Login {
    const char* id;
    const char* pass;
    int64_t passChanged = now - day;
    int64_t updated = now - day;
};

std::vector<health::LoginSample> samples(const std::vector<Login>& logins) {
    std::vector<health::LoginSample> out;
    for (const Login& login : logins) {
        auto& sample = out.emplace_back();
        sample.id = login.id;
        sample.title = login.id;
        sample.user = "ann";
        sample.url = "https://" + std::string(login.id) + ".example";
        sample.pass = login.pass;
        sample.passChanged = login.passChanged;
        sample.updated = login.updated;
    }
    return out;
}

// A vault with each reason and their combinations.
const std::vector<Login> vaultLogins = {
    {"mail", "password1"},
    {"bank", "password1"},
    {"shop", "Tundra-Falcon-Quiet-88"},
    {"forum", "tundra-falcon-quiet"},
    {"home", "Correct-Horse-42"},
    {"work", "correct-horse-43"},
    {"edit1", "Vx9!mZ2kLp4qRt"},
    {"edit2", "Vx9!mZ2kLp4wRt"},
    {"aged", "q7#Vx9!mZ2$lp4@", now - 400 * day, now - day},
    {"legacy", "Gw8$nB3!cT6^yH1", 0, now - 366 * day},
    {"renamed", "Kd5&rF2@pL9*wS4", now - 300 * day, now - 400 * day},
    {"short", "Zx9!"},
    {"empty", ""},
};

// Keying by id drops the order of the findings but keeps the order of reasons within each one; the
// order of findings needs its own check.
std::map<std::string, Reasons> reasonsById(const health::Report& report) {
    std::map<std::string, Reasons> found;
    for (const auto& finding : report.findings) {
        found[finding.id] = finding.reasons;
    }
    return found;
}

TEST(HealthCheck, EachLoginOnceWithAllItsReasonsMostSevereFirst) {
    TempFolder dir;
    // The stream is a temporary that closes at the end of this statement, so the line is on disk
    // before the check reads it.
    std::ofstream(dir.path() / "breaches.txt")
        << breach::sha1Hex("password1") << ":2413945\n";  // one line is sorted

    health::HealthCheck check;
    check.rememberMaster(masterPassword);
    auto report = check.run(samples(vaultLogins), dir.path() / "breaches.txt", now);

    // The login with an empty password is left out of the count and gets no finding.
    EXPECT_EQ(report.checked, vaultLogins.size() - 1);
    EXPECT_TRUE(report.breachChecked);
    // "renamed" is absent: its password changed 300 days ago, and that time wins over the older
    // update. "legacy" has no change time, so its update 366 days ago makes it old, while "aged"
    // is old although it was edited yesterday.
    const std::map<std::string, Reasons> expected = {
        {"mail", {Reason::breached, Reason::reused, Reason::weak}},
        {"bank", {Reason::breached, Reason::reused, Reason::weak}},
        {"home", {Reason::master, Reason::similar}},
        {"work", {Reason::master, Reason::similar}},
        {"short", {Reason::weak}},
        {"shop", {Reason::similar}},
        {"forum", {Reason::similar}},
        {"edit1", {Reason::similar}},
        {"edit2", {Reason::similar}},
        {"aged", {Reason::old}},
        {"legacy", {Reason::old}},
    };
    EXPECT_EQ(reasonsById(report), expected);

    std::vector<std::string> order;
    for (const auto& finding : report.findings) {
        order.push_back(finding.id);
    }
    // Breached logins lead, then those like the master password. Equals come in name order here:
    // "bank" goes before "mail" although the vault lists it second.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"bank", "mail", "home", "work"}));
    EXPECT_EQ(order.back(), "legacy");

    const auto& bank = report.findings.front();
    EXPECT_EQ(bank.breachCount, 2413945u);
    // A login isn't listed among its own partners, so two logins that share a password give a
    // count of 1.
    EXPECT_EQ(bank.reusedWith, std::vector<std::string>{"mail"});
    EXPECT_EQ(bank.reusedCount, 1u);
    EXPECT_LE(bank.strength.score, 2);
    EXPECT_TRUE(bank.strength.hint);
    auto shop = std::find_if(report.findings.begin(), report.findings.end(),
                             [](const auto& f) { return f.id == "shop"; });
    EXPECT_EQ(shop->similarTo, std::vector<std::string>{"forum"});
    auto legacy = report.findings.back();
    EXPECT_EQ(legacy.changed, now - 366 * day);  // counted from the last change
}

TEST(HealthCheck, VariantsOfTheMasterPassword) {
    // Letter case, added signs, a missing number and a single wrong letter still count as the
    // master password. "Mouse" for "Horse" changes two letters and no longer does, nor do the same
    // words swapped.
    const std::pair<const char*, bool> cases[] = {
        {"Correct-Horse-42", true},   {"correct-horse-42", true},  {"CORRECT-HORSE", true},
        {"!Correct-Horse-42!", true}, {"Correct-Horse-4", true},   {"Correct-Horse-420", true},
        {"Corect-Horse-42", true},    {"Correct-Hoarse-42", true}, {"Correct-Mouse-42", false},
        {"Horse-Correct-42", false},  {"q7#Vx9!mZ2$lp4@", false},
    };
    health::HealthCheck check;
    check.rememberMaster(masterPassword);
    for (auto [password, like] : cases) {
        auto report = check.run(samples({{"item", password}}), {}, now);
        // Some variants may be weak as well, so only the leading reason is compared.
        bool found =
            !report.findings.empty() && report.findings.front().reasons.front() == Reason::master;
        EXPECT_EQ(found, like) << password;
    }
}

TEST(HealthCheck, ForgetDropsTheMasterPasswordsKeys) {
    health::HealthCheck check;
    check.rememberMaster(masterPassword);
    check.forget();
    auto report = check.run(samples({{"home", "Correct-Horse-42"}}), {}, now);
    EXPECT_TRUE(report.findings.empty());
}

TEST(HealthCheck, AListThatDoesNotOpenIsReportedAndNothingIsBreached) {
    TempFolder dir;
    health::HealthCheck check;
    // A list that can't be opened doesn't make run throw: the report carries the error, and the
    // remaining checks still find the weak password.
    auto report = check.run(samples({{"mail", "password1"}}), dir.path() / "missing", now);
    EXPECT_FALSE(report.breachChecked);
    ASSERT_TRUE(report.breachError);
    EXPECT_EQ(report.breachError->code(), Message::breachListUnreadable);
    EXPECT_NE(report.breachError->detail().find("missing"), std::string::npos);
    EXPECT_EQ(reasonsById(report)["mail"], Reasons{Reason::weak});
}

TEST(HealthCheck, ManyLoginsSharingAPasswordListOnlySomeOfThem) {
    std::vector<Login> logins;
    std::vector<std::string> ids;
    // All ids exist before the next loop takes pointers to them. Taking them while this vector
    // still grows would leave them dangling, since growth moves the strings.
    for (int i = 0; i < 30; ++i) {
        ids.push_back("login" + std::to_string(i));
    }
    for (const std::string& id : ids) {
        logins.push_back({id.c_str(), "Kd5&rF2@pL9*wS4x"});
    }
    health::HealthCheck check;
    auto report = check.run(samples(logins), {}, now);
    ASSERT_EQ(report.findings.size(), 30u);
    // The count covers all 29 others, while the list of names stops at listedOthers.
    EXPECT_EQ(report.findings.front().reusedCount, 29u);
    EXPECT_EQ(report.findings.front().reusedWith.size(), health::listedOthers);
    EXPECT_EQ(report.findings.front().reasons, Reasons{Reason::reused});
}

}  // namespace
