/*
 * Passes frames between the browser's pipes and the app's socket in one poll loop. `run` waits for
 * either side, a `FrameReader` per direction cuts the bytes into messages, and `fromExtension`
 * sends the browser's messages on or answers them itself when the app cannot be reached. The app's
 * messages go straight to the browser's output. A side that ends gives status 0, a failed poll or
 * an oversized frame 1.
 */
#include "browser/host_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

#include "browser/native_message.h"
#include "platform/descriptor_io.h"

namespace browser {
namespace {

using nlohmann::json;

// Reads what is there into `reader`; false at the end of the stream.
bool readInto(int fd, FrameReader& reader) {
    // One read for each wake-up, which may hold part of a message or several. A read error counts
    // as the end of the stream too.
    char buffer[65536];
    const ssize_t got = platform::readSome(fd, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    reader.append(buffer, static_cast<size_t>(got));
    return true;
}

int connectApp(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The path needs room for its closing null byte: with the 108 bytes Linux gives `sun_path`,
    // 107 characters fit and 108 do not.
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// `app` is -1 while there is no connection. The descriptors `in` and `out` stay the caller's;
// `relay` closes `app` after `run`.
struct Relay {
    int in;
    int out;
    std::filesystem::path socket;
    std::string browser;
    int app = -1;
    FrameReader fromBrowser{maxFromBrowser};
    // What the app sends goes on to the browser, which takes 1 MB at most.
    FrameReader fromApp{maxToBrowser};

    bool connect() {
        if (app >= 0) {
            return true;
        }
        app = connectApp(socket);
        if (app < 0) {
            return false;
        }
        // Must be the first frame on a new connection, since the app takes the browser's name from
        // the first message only. If it cannot be written, the connection is given up and the next
        // call starts over.
        if (!platform::writeAll(app, frame(json{{"type", "host"}, {"browser", browser}}.dump()))) {
            ::close(app);
            app = -1;
        }
        return app >= 0;
    }

    // False when the browser's side is gone.
    bool fromExtension(const std::string& message) {
        // Parsed only to look at "type" and "rid"; what goes to the app is the original text.
        // Anything but an object is dropped without an answer.
        const json parsed = json::parse(message, nullptr, false);
        if (!parsed.is_object() || parsed.value("type", json()) == "host") {
            return true;
        }
        // Tries to connect again for each message while there is no connection, so an app started
        // later is found by the same host.
        if (connect() && platform::writeAll(app, frame(message, maxFromBrowser))) {
            return true;
        }
        const json answer = {{"rid", parsed.value("rid", json())}, {"error", "no-app"}};
        return platform::writeAll(out, frame(answer.dump()));
    }

    int run() {
        // The result does not matter here, as `fromExtension` tries again.
        connect();
        for (;;) {
            // Built anew on each turn because `app` can change in between. Without a connection
            // only the first entry is polled.
            pollfd fds[2] = {{in, POLLIN, 0}, {app, POLLIN, 0}};
            if (poll(fds, app >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return 1;
            }
            // Any event counts, not just readable data: after a hang-up or an error the read
            // reports the end.
            if (fds[0].revents) {
                if (!readInto(in, fromBrowser)) {
                    return 0;
                }
                try {
                    // Takes every complete message now, because poll does not wake for bytes that
                    // already sit in the reader.
                    while (auto message = fromBrowser.next()) {
                        if (!fromExtension(*message)) {
                            return 0;
                        }
                    }
                } catch (const FrameError&) {
                    return 1;
                }
            }
            // If the app was connected during this very turn, its entry was not polled and has no
            // events, so its first answer waits for the next turn.
            if (app >= 0 && fds[1].revents) {
                // The app closing the connection ends its session: the
                // extension starts a fresh one with a new host.
                if (!readInto(app, fromApp)) {
                    return 0;
                }
                try {
                    while (auto message = fromApp.next()) {
                        if (!platform::writeAll(out, frame(*message))) {
                            return 0;
                        }
                    }
                } catch (const FrameError&) {
                    return 1;
                }
            }
        }
    }
};

}  // namespace

// Linux cuts the process name that `main` passes in to 15 characters, so "google-chrome-stable"
// arrives as "google-chrome-s"; hence the prefix tests. When a wrapper such as "bash" is the
// parent, the first argument decides.
std::string browserName(const std::string& parentName, const std::string& firstArgument) {
    if (parentName.starts_with("chromium")) {
        return "Chromium";
    }
    if (parentName == "chrome" || parentName.starts_with("google-chrome")) {
        return "Google Chrome";
    }
    if (parentName.starts_with("firefox")) {
        return "Firefox";
    }
    return firstArgument.starts_with("chrome-extension://") ? "Chromium-based browser" : "Firefox";
}

int relay(int in, int out, const std::filesystem::path& socket, const std::string& browser) {
    Relay relay{in, out, socket, browser};
    const int status = relay.run();
    if (relay.app >= 0) {
        ::close(relay.app);
    }
    return status;
}

}  // namespace browser
