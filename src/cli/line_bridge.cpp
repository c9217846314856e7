#include "cli/line_bridge.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/json_lines.h"
#include "engine/linux_engine.h"
#include "format/json_fields.h"
#include "platform/descriptor_io.h"

using namespace std::chrono_literals;

namespace {

// Splits a descriptor's bytes into lines; a last line without a line break
// still counts.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}

    // False at the end of input.
    bool next(std::string& line) {
        for (;;) {
            auto end = pending_.find('\n');
            if (end != std::string::npos) {
                line.assign(pending_, 0, end);
                pending_.erase(0, end + 1);
                return true;
            }
            char chunk[65536];
            const ssize_t n = platform::readSome(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                line.swap(pending_);
                pending_.clear();
                return !line.empty();
            }
            pending_.append(chunk, size_t(n));
        }
    }

  private:
    int fd_;
    std::string pending_;
};

// The path in a command's "file" argument; none when it is empty.
std::optional<std::filesystem::path> fileArgument(const nlohmann::json& args) {
    std::string file = format::textField(args, "file");
    return file.empty() ? std::nullopt : std::optional<std::filesystem::path>(file);
}

class LineBridge {
  public:
    LineBridge(LinuxEngine& app, std::FILE* out, bool changes)
        : app_(app),
          changes_(changes),
          out_(out),
          loop_(g_main_loop_new(nullptr, FALSE)),
          bridge_(app.engine(), app.queue(),
                  // Without a window: the image and backup paths come in the
                  // arguments, and there is no appearance to switch.
                  BridgeHooks{
                      .chooseImage =
                          [](const nlohmann::json& args, BridgeHooks::ImageChosen chosen) {
                              chosen(fileArgument(args));
                          },
                      .setTheme = {},
                      .chooseFile =
                          [](BridgeHooks::FileRole, const std::string&, const nlohmann::json& args,
                             BridgeHooks::ImageChosen chosen) { chosen(fileArgument(args)); }}) {}
    ~LineBridge() { g_main_loop_unref(loop_); }

    int run(int in) {
        Engine& engine = app_.engine();
        engine.changed = [this, &engine] {
            if (changes_) {
                auto publication = engine.publish();
                write(eventLine(publication.event, publication.value));
            } else {
                write(eventLine("state", engine.publishState()));
            }
        };
        engine.start();
        std::thread reader([this, in] {
            LineReader reader(in);
            std::string line;
            while (reader.next(line)) {
                app_.queue().post([this, line] { receive(line); });
            }
            app_.queue().post([this] {
                inputClosed_ = true;
                finishSoon();
            });
        });
        g_main_loop_run(loop_);
        reader.join();
        engine.changed = [] {};
        return 0;
    }

  private:
    void receive(const std::string& line) {
        LineRequest request = readRequestLine(line);
        if (request.refusal) {
            write(replyLine(request.id, Answer::failure(*request.refusal)));
            return;
        }
        ++pending_;
        bridge_.receive(request.message, [this, id = request.id](Answer answer) {
            write(replyLine(id, answer));
            --pending_;
            finishSoon();
        });
    }

    // Once the input has closed and every answer is out, waits one change
    // window so the last state push is written, and any sync and keychain
    // call to its end.
    void finishSoon() {
        if (!inputClosed_ || pending_ > 0 || quitting_) {
            return;
        }
        quitting_ = true;
        app_.queue().postAfter(100ms, [this] {
            quitting_ = false;
            if (pending_ == 0 && !app_.engine().syncing() && !app_.engine().keychainPending()) {
                g_main_loop_quit(loop_);
            } else {
                finishSoon();
            }
        });
    }

    // Writes the line's pieces straight out, the shared item list included.
    void write(const format::JsonText& line) {
        bool written = line.forEachPiece([this](std::string_view piece) {
            return std::fwrite(piece.data(), 1, piece.size(), out_) == piece.size();
        });
        if (!written || std::fflush(out_) != 0) {
            // Nobody reads the answers any more. Every change is already in
            // the vault file (each is written at once), and the reader thread
            // may sit in read() for good, so end the process here.
            std::_Exit(1);
        }
    }

    LinuxEngine& app_;
    bool changes_;
    std::FILE* out_;
    GMainLoop* loop_;
    Bridge bridge_;
    int pending_ = 0;
    bool inputClosed_ = false;
    bool quitting_ = false;
};

// A state line runs to megabytes with a large vault: a pipe that holds one
// takes it in a few writes, instead of one per 64 KB the reader drains.
// Best effort (the system caps the size); other outputs are left alone.
void enlargePipe(std::FILE* out) {
    constexpr int pipeBytes = 1 << 20;
    struct stat info {};
    int fd = ::fileno(out);
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        ::fcntl(fd, F_SETPIPE_SZ, pipeBytes);
    }
}

}  // namespace

int runLineBridge(LinuxEngine& app, int in, std::FILE* out, bool changes) {
    enlargePipe(out);
    LineBridge bridge(app, out, changes);
    return bridge.run(in);
}
