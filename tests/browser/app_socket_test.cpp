/*
 * Runs the app's browser socket and the relay that talks to it against real Unix sockets, pipes
 * and a forked child. The fixture gives each test its own temp folder and a session that echoes,
 * and keeps every message in seen, so a test can tell what got through from what was answered.
 * AppSocket is served by the GLib main loop on the test's own thread: nothing is accepted or
 * answered unless spin turns that loop, so a test must not block on an answer while it waits.
 */
#include "browser/app_socket.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "browser/host_relay.h"
#include "browser/native_message.h"
#include "support/temp_folder.h"

using browser::AppSocket;
using nlohmann::json;

namespace {

// Answers every message with {"echo": message}, keeping what it saw.
struct Echo final : AppSocket::Session {
    Echo(AppSocket::Send send, std::vector<std::string>& seen)
        : send(std::move(send)), seen(seen) {}
    void receive(std::string_view message) override {
        seen.emplace_back(message);
        // The message goes back as a JSON string, not as a nested object, so tests can compare its
        // exact text.
        send(json{{"echo", std::string(message)}}.dump());
    }
    AppSocket::Send send;
    std::vector<std::string>& seen;
};

class AppSocketTest : public ::testing::Test {
  protected:
    std::filesystem::path path() const { return temp.path() / "Vault" / "browser.sock"; }

    AppSocket::MakeSession echo() {
        return
            [this](AppSocket::Send send) { return std::make_unique<Echo>(std::move(send), seen); };
    }

    int connectTo() {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path().c_str());
        // The kernel completes this connect as soon as the socket listens, before the main loop
        // has accepted it, so calling it without spin does not block.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // Runs the main loop until `done` holds (at most 10 s).
    bool spin(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // done runs once more here even after it has held, so a predicate with side effects
        // repeats them.
        return done();
    }

    // Reads one frame from `fd` while the main loop runs; bytes of the next
    // frame wait in `reader`.
    std::optional<json> readFrame(int fd) {
        // An earlier recv may have taken this frame along with the one before it; then no more
        // bytes would come to wait for.
        std::optional<std::string> message = reader.next();
        spin([&] {
            // Keeps that last extra call of the predicate from reading on and replacing the frame
            // already found.
            if (message) {
                return true;
            }
            char buffer[4096];
            const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0) {
                return true;
            }
            if (got > 0) {
                reader.append(buffer, static_cast<size_t>(got));
            }
            message = reader.next();
            return message.has_value();
        });
        return message ? std::optional(json::parse(*message)) : std::nullopt;
    }

    TempFolder temp;
    std::vector<std::string> seen;
    browser::FrameReader reader;
};

}  // namespace

TEST_F(AppSocketTest, PrivateSocketAnswersInFrames) {
    AppSocket socket(path(), echo());
    ASSERT_TRUE(socket.open());
    struct stat info {};
    ASSERT_EQ(stat(path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    int fd = connectTo();
    const std::string two = browser::frame(R"({"n":1})") + browser::frame(R"({"n":2})");
    ASSERT_EQ(write(fd, two.data(), two.size()), static_cast<ssize_t>(two.size()));
    EXPECT_EQ(readFrame(fd), (json{{"echo", R"({"n":1})"}}));
    EXPECT_EQ(readFrame(fd), (json{{"echo", R"({"n":2})"}}));
    EXPECT_EQ(socket.connections(), 1u);

    // A frame over the limit ends the connection unread.
    const uint32_t huge = browser::maxFromBrowser + 1;
    // Only the four length bytes are sent: the announced size alone, one over the limit, must end
    // the connection, and seen stays at the two earlier messages.
    ASSERT_EQ(write(fd, &huge, 4), 4);
    EXPECT_TRUE(spin([&] { return socket.connections() == 0; }));
    EXPECT_EQ(seen.size(), 2u);
    close(fd);
}

TEST_F(AppSocketTest, ALiveSocketIsNotTakenOverAndCloseRemovesIt) {
    AppSocket first(path(), echo());
    ASSERT_TRUE(first.open());
    AppSocket second(path(), echo());
    EXPECT_FALSE(second.open());
    first.close();
    EXPECT_FALSE(std::filesystem::exists(path()));
    // A stale socket file left by a crash is replaced.
    EXPECT_TRUE(second.open());
}

TEST_F(AppSocketTest, FolderOpenToOthersIsRefused) {
    std::filesystem::create_directories(path().parent_path());
    // Set outright, since the mode create_directories leaves depends on the umask.
    chmod(path().parent_path().c_str(), 0755);
    AppSocket socket(path(), echo());
    EXPECT_FALSE(socket.open());
}

// The folder and the socket keep other users out; behind them the socket
// itself answers only a peer of this user. A child that reaches the socket
// with root's file access but another user's identity shows the last check.
TEST_F(AppSocketTest, APeerOfAnotherUserIsHungUpOnUnread) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "connecting as another user needs root";
    }
    AppSocket socket(path(), echo());
    ASSERT_TRUE(socket.open());
    // Both strings are built before the fork, as allocating in the child could wait on a lock.
    const std::string address = path().string();
    const std::string hello = browser::frame(R"({"rid":1,"type":"hello"})");

    // 0: hung up unanswered; 1: answered; 2+: the child could not try.
    auto tryAs = [&](uid_t uid) {
        const pid_t child = fork();
        if (child == 0) {
            // Raw calls: nothing after fork may take a lock. The file system
            // still sees root, the socket's peer credentials see `uid`.
            if (syscall(SYS_setresuid, 0, uid, 0) != 0) {
                _exit(2);
            }
            // setresuid moved the file system identity to uid along with the effective one; this
            // puts it back to root, which the real and saved ids of 0 still permit.
            syscall(SYS_setfsuid, 0);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un to{};
            to.sun_family = AF_UNIX;
            std::memcpy(to.sun_path, address.c_str(), address.size() + 1);
            if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                _exit(3);
            }
            if (write(fd, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) {
                _exit(4);
            }
            char byte;
            // Hung up: an end of file, or a reset for the frame left unread.
            _exit(read(fd, &byte, 1) > 0 ? 1 : 0);
        }
        int status = -1;
        bool ended = false;
        // The child waits in read until the socket replies or hangs up, so the main loop has to
        // turn meanwhile; a blocking waitpid would stall both. ended stops a second waitpid for a
        // child already reaped, which would fail and look like a timeout.
        if (!spin([&] { return ended || (ended = waitpid(child, &status, WNOHANG) == child); })) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        // A child that was killed has no exit code and gives -1, which matches neither expected
        // result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(tryAs(65534), 0) << "another user's connection";
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(socket.connections(), 0u);
    // The same child as this user is answered.
    EXPECT_EQ(tryAs(0), 1);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(AppSocketTest, HostRelaysBothWaysAndNamesTheBrowserItself) {
    AppSocket socket(path(), echo());
    ASSERT_TRUE(socket.open());
    int toHost[2], fromHost[2];
    ASSERT_EQ(pipe(toHost), 0);
    ASSERT_EQ(pipe(fromHost), 0);
    int status = -1;
    // relay blocks, so it gets a thread of its own while this one turns the loop that serves the
    // socket. status is read only after join, so the two threads never touch it at once.
    std::thread host([&] { status = browser::relay(toHost[0], fromHost[1], path(), "Chromium"); });

    const std::string messages = browser::frame(R"({"type":"host","browser":"Evil"})") +
                                 browser::frame(R"({"rid":1,"type":"hello"})");
    ASSERT_EQ(write(toHost[1], messages.data(), messages.size()),
              static_cast<ssize_t>(messages.size()));
    // An empty pipe must return at once here, or the main loop would stop turning and no answer
    // could arrive.
    fcntl(fromHost[0], F_SETFL, O_NONBLOCK);
    browser::FrameReader reader;
    std::optional<std::string> answer;
    spin([&] {
        char buffer[4096];
        const ssize_t got = read(fromHost[0], buffer, sizeof buffer);
        if (got > 0) {
            reader.append(buffer, static_cast<size_t>(got));
        }
        return (answer = reader.next()).has_value();
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::parse(*answer)["echo"], R"({"rid":1,"type":"hello"})");
    // Two, not three: the relay's own host message and the hello. The one claiming Evil was not
    // passed on.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(json::parse(seen[0]), (json{{"type", "host"}, {"browser", "Chromium"}}));

    // The browser closing its side ends the host.
    close(toHost[1]);
    host.join();
    EXPECT_EQ(status, 0);
    close(toHost[0]);
    close(fromHost[0]);
    close(fromHost[1]);
}

TEST_F(AppSocketTest, HostWithoutTheAppAnswersNoApp) {
    int toHost[2], fromHost[2];
    ASSERT_EQ(pipe(toHost), 0);
    ASSERT_EQ(pipe(fromHost), 0);
    const std::string message = browser::frame(R"({"rid":3,"type":"hello"})");
    ASSERT_EQ(write(toHost[1], message.data(), message.size()),
              static_cast<ssize_t>(message.size()));
    close(toHost[1]);
    // No thread is needed: the request and the end of input already wait in the pipe, and nothing
    // listens at path().
    EXPECT_EQ(browser::relay(toHost[0], fromHost[1], path(), "Chromium"), 0);
    char buffer[256];
    const ssize_t got = read(fromHost[0], buffer, sizeof buffer);
    browser::FrameReader reader;
    reader.append(buffer, static_cast<size_t>(got));
    EXPECT_EQ(json::parse(*reader.next()), (json{{"rid", 3}, {"error", "no-app"}}));
    EXPECT_EQ(browser::browserName("chromium", "chrome-extension://x/"), "Chromium");
    EXPECT_EQ(browser::browserName("firefox-esr", "/usr/lib/mozilla/x.json"), "Firefox");
    close(toHost[0]);
    close(fromHost[0]);
    close(fromHost[1]);
}
