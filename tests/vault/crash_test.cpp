// Kills a process that keeps saving items at random moments and checks that
// the file on disk always opens and holds every item whose save returned.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <thread>

#include "support/temp_folder.h"
#include "vault/vault.h"

namespace {

const std::string password = "crash test password";

// Child: saves notes forever, reporting each id once its save has returned.
[[noreturn]] void saveUntilKilled(const std::filesystem::path& file, Vault::UnlockResult unlock,
                                  int out) {
    Vault vault(file);
    if (!vault.applyUnlock(std::move(unlock))) {
        ::_exit(2);
    }
    for (int n = 0;; ++n) {
        std::string id = vault.save({{"t", "note"}, {"text", "note " + std::to_string(n)}});
        id += '\n';
        if (::write(out, id.data(), id.size()) != static_cast<ssize_t>(id.size())) {
            ::_exit(3);
        }
    }
}

// Reads whole lines from the pipe until `count` ids arrived or it closed.
void readIds(int in, std::string& pending, std::set<std::string>& ids, size_t count) {
    char buffer[4096];
    while (ids.size() < count) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            ids.insert(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
}

TEST(Crash, KilledWriterNeverLosesASavedItemOrTheFile) {
    TempFolder folder;
    auto file = folder.path() / "vault.json";
    {
        Vault vault(file);
        vault.create(password);
    }
    // One derivation for the whole test: every check applies this result,
    // which also proves that the header on disk is still the one created.
    const Vault::UnlockResult unlocked = Vault::deriveUnlock(Vault(file).header(), password);

    std::mt19937 random(12345);
    std::set<std::string> saved;
    for (int round = 0; round < 200; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            saveUntilKilled(file, Vault::UnlockResult(unlocked), fds[1]);
        }
        ::close(fds[1]);
        std::string pending;
        size_t before = saved.size();
        readIds(fds[0], pending, saved,
                before + std::uniform_int_distribution<size_t>(0, 4)(random));
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child stopped by itself, status " << status;
        readIds(fds[0], pending, saved, SIZE_MAX);
        ::close(fds[0]);

        Vault vault(file);
        ASSERT_TRUE(vault.exists()) << "round " << round;
        ASSERT_TRUE(vault.applyUnlock(Vault::UnlockResult(unlocked))) << "round " << round;
        for (const std::string& id : saved) {
            ASSERT_TRUE(vault.plain().contains(id)) << "round " << round << " lost " << id;
        }
    }
    EXPECT_GT(saved.size(), 200u);

    Vault vault(file);
    vault.unlock(password);
    EXPECT_GE(vault.plain().size(), saved.size());
}

}  // namespace
