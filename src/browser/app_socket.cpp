/*
 * Accepts local connections on a Unix socket and passes framed messages between each peer and its
 * own session, all driven by GLib watches. Incoming bytes go through a FrameReader to the session;
 * answers come back by connection id, are framed into an output buffer and written as far as the
 * kernel takes them, with a write watch for the rest. The connection map owns each Connection
 * while the watches hold raw pointers to it, so a watch must end before its connection is freed.
 */
#include "browser/app_socket.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "browser/native_message.h"

namespace browser {
namespace {

// A few browsers with a few windows each; more is a program gone wrong.
constexpr size_t maxConnections = 16;

// The kernel supplies the peer's user id, so the peer cannot choose it. A failed lookup counts as
// another user.
bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// The folder exists (made here when missing), is a real folder of this user,
// and nobody else may enter it.
bool privateFolder(const std::filesystem::path& folder) {
    // An existing entry is accepted here and judged by the checks below. Only the last folder is
    // created; a missing parent makes this fail.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder is refused. The mask covers
    // group and others: 0700 leaves 0 and passes, 0750 leaves 050 and fails.
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The comparison keeps one byte for the ending zero: with Linux's 108-byte sun_path, 107
    // characters fit and 108 do not.
    if (text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Whether a program still listens at `address` (then it is not ours to replace).
bool answered(const sockaddr_un& address) {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 &&
                connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) {
        ::close(probe);
    }
    return live;
}

}  // namespace

// State of one accepted peer. A watch id of 0 means no such watch is installed, and `out` holds
// framed bytes the kernel has not taken yet.
struct AppSocket::Connection {
    Connection(AppSocket* owner, uint64_t id, int fd) : owner(owner), id(id), fd(fd) {}

    AppSocket* owner;
    uint64_t id;
    int fd;
    unsigned readWatch = 0;
    unsigned writeWatch = 0;
    FrameReader reader;
    std::string out;
    std::unique_ptr<Session> session;
};

AppSocket::AppSocket(std::filesystem::path path, MakeSession makeSession)
    : path_(std::move(path)), makeSession_(std::move(makeSession)) {}

AppSocket::~AppSocket() {
    close();
}

bool AppSocket::open() {
    if (listening()) {
        return true;
    }
    sockaddr_un address{};
    if (path_.empty() || !fillAddress(path_, address) || !privateFolder(path_.parent_path()) ||
        answered(address)) {
        return false;
    }
    // bind fails on an existing path, so a socket file left by an ended program must go first.
    // This has to follow the answered check, or a live program would lose its socket.
    unlink(path_.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // The mode is set between bind and listen, so no peer can connect before the socket is 0600.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path_.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    listener_ = fd;
    acceptWatch_ = g_unix_fd_add(fd, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(accepted), this);
    return true;
}

void AppSocket::close() {
    // drop erases the entry, so begin() is a new connection each round and the loop ends with an
    // empty map.
    while (!connections_.empty()) {
        drop(connections_.begin()->first);
    }
    if (listening()) {
        g_source_remove(acceptWatch_);
        ::close(listener_);
        unlink(path_.c_str());
        listener_ = -1;
        acceptWatch_ = 0;
    }
}

int AppSocket::accepted(int listener, unsigned, void* data) {
    auto& self = *static_cast<AppSocket*>(data);
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // Keeps the watch, so one failed accept does not stop later connections.
        return G_SOURCE_CONTINUE;
    }
    if (!sameUser(fd) || self.connections_.size() >= maxConnections) {
        ::close(fd);
        return G_SOURCE_CONTINUE;
    }
    const uint64_t id = self.nextId_++;
    auto connection = std::make_unique<Connection>(&self, id, fd);
    // The session gets an id instead of a pointer: an answer that comes after the drop finds no
    // entry, and since ids only count up it cannot reach a newer connection.
    connection->session = self.makeSession_(self.alive_.bind(
        [id](AppSocket& socket, const std::string& message) { socket.send(id, message); }));
    // The raw pointer stays valid when the unique_ptr moves into the map below, because the
    // Connection itself does not move.
    connection->readWatch =
        g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      reinterpret_cast<GUnixFDSourceFunc>(readable), connection.get());
    self.connections_[id] = std::move(connection);
    return G_SOURCE_CONTINUE;
}

int AppSocket::readable(int fd, unsigned, void* data) {
    auto& connection = *static_cast<Connection*>(data);
    AppSocket& self = *connection.owner;
    const uint64_t id = connection.id;
    bool ended = false;
    char buffer[65536];
    // Reads until the socket would block, reports its end or fails; an interrupted call is simply
    // repeated.
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.reader.append(buffer, static_cast<size_t>(got));
            continue;
        }
        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    try {
        // Runs even when the peer has closed, so complete messages that arrived before the end
        // still reach the session.
        while (auto message = connection.reader.next()) {
            connection.session->receive(*message);
        }
    } catch (const FrameError&) {
        ended = true;
    }
    if (ended) {
        // Returning G_SOURCE_REMOVE ends this watch; drop must not remove it again.
        connection.readWatch = 0;
        self.drop(id);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

int AppSocket::writable(int, unsigned, void* data) {
    auto& connection = *static_cast<Connection*>(data);
    // Cleared before flush, which installs a new watch only when this is 0; otherwise the
    // remaining bytes would wait with nothing to send them.
    connection.writeWatch = 0;
    connection.owner->flush(connection);
    return G_SOURCE_REMOVE;
}

void AppSocket::send(uint64_t id, const std::string& message) {
    auto found = connections_.find(id);
    if (found == connections_.end()) {
        return;
    }
    try {
        found->second->out += frame(message);
    } catch (const FrameError&) {
        // A message that cannot be framed is left out, and the connection goes on.
        return;
    }
    flush(*found->second);
}

void AppSocket::flush(Connection& connection) {
    while (!connection.out.empty()) {
        const ssize_t sent =
            ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            // A send may be partial: if 60 of 100 bytes go out, the other 40 stay at the front for
            // the next round.
            connection.out.erase(0, static_cast<size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!connection.writeWatch) {
                connection.writeWatch =
                    g_unix_fd_add(connection.fd, G_IO_OUT,
                                  reinterpret_cast<GUnixFDSourceFunc>(writable), &connection);
            }
            return;
        } else {
            // The host is gone: the read side sees the end and drops the connection.
            connection.out.clear();
            // The connection is not dropped here because flush can run inside readable, through a
            // session that answers at once, and readable still uses it afterwards.
            shutdown(connection.fd, SHUT_RDWR);
            return;
        }
    }
}

void AppSocket::drop(uint64_t id) {
    auto found = connections_.find(id);
    if (found == connections_.end()) {
        return;
    }
    Connection& connection = *found->second;
    // Both watches go before the descriptor is closed and the entry erased, since their callbacks
    // would otherwise use a freed Connection. Erasing also destroys the session.
    if (connection.readWatch) {
        g_source_remove(connection.readWatch);
    }
    if (connection.writeWatch) {
        g_source_remove(connection.writeWatch);
    }
    ::close(connection.fd);
    connections_.erase(found);
}

}  // namespace browser
