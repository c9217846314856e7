#pragma once
// AppSocket: the app's listening Unix socket for vault-browser-host. The
// socket lives in a folder only the user can enter (0700) and is itself 0600;
// each connection must also come from a process of the same user
// (SO_PEERCRED), or it is closed unread. Each connection gets a session of
// its own that receives whole messages and sends answers in the same frames.
//
// Thread rules: the thread that runs the default GLib main context, which
// also delivers the socket's events.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/alive_guard.h"

namespace browser {

class AppSocket {
  public:
    // A connection's handler; `send` delivers one answer.
    struct Session {
        virtual ~Session() = default;
        virtual void receive(std::string_view message) = 0;
    };
    using Send = std::function<void(const std::string& message)>;
    using MakeSession = std::function<std::unique_ptr<Session>(Send send)>;

    AppSocket(std::filesystem::path path, MakeSession makeSession);
    ~AppSocket();
    AppSocket(const AppSocket&) = delete;
    AppSocket& operator=(const AppSocket&) = delete;

    // Starts listening, making the private folder when missing; true when
    // listening. Refuses a folder that is not the user's own and private,
    // and a socket another program still answers on.
    bool open();
    // Stops listening and ends every connection.
    void close();
    bool listening() const { return listener_ >= 0; }
    size_t connections() const { return connections_.size(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    struct Connection;
    static int accepted(int fd, unsigned condition, void* self);
    static int readable(int fd, unsigned condition, void* connection);
    static int writable(int fd, unsigned condition, void* connection);
    void send(uint64_t id, const std::string& message);
    void flush(Connection& connection);
    void drop(uint64_t id);

    std::filesystem::path path_;
    MakeSession makeSession_;
    int listener_ = -1;
    unsigned acceptWatch_ = 0;
    uint64_t nextId_ = 1;
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;
    platform::AliveGuard<AppSocket> alive_{*this};
};

}  // namespace browser
