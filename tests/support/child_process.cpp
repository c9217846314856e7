/*
 * A program is started with fork and execve, and the parent talks to it through pipes. The parent
 * keeps the writing end of stdin and the reading ends of stdout and stderr. Output is collected in
 * a buffer that readLine and readAll share. wait forgets the process id once the child is reaped,
 * which tells the destructor and signal that there is nothing left to act on.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// With O_CLOEXEC the original pipe ends vanish at exec. Otherwise the child would hold a writing
// end of its own stdin and never see it end.
void pipeOrThrow(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

// write may take only part of the text, so the loop goes on from where it stopped. An interrupted
// call is repeated; any other error ends the writing.
void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += size_t(n);
    }
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
    int in[2], out[2], err[2], extra[2] = {-1, -1};
    pipeOrThrow(in);
    pipeOrThrow(out);
    pipeOrThrow(err);
    if (options.fd3) {
        pipeOrThrow(extra);
    }
    std::vector<std::string> env;
    for (const auto& [key, value] : options.environment) {
        env.push_back(key + "=" + value);
    }
    // The pointers are taken only after env is complete, because a growing vector moves its
    // strings. All of this happens before fork, leaving the child only simple system calls to
    // make.
    std::vector<char*> argv, envp;
    for (const auto& a : options.args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // The copies made by dup2 do not inherit close-on-exec, so they survive into the program. If
    // exec fails, _exit ends the child with 127 without running the parent's exit handlers or
    // flushing its copied buffers.
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (options.fd3) {
            ::dup2(extra[0], 3);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends were closed just above; while the parent held a writing end of stdout,
    // reading would never reach the end.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (options.fd3) {
        ::close(extra[0]);
        // Written after the fork, so a child is there to read text larger than the pipe can hold.
        // Closing the pipe then marks its end.
        writeAll(extra[1], *options.fd3);
        ::close(extra[1]);
    }
    if (options.input) {
        writeAll(in_, *options.input);
        closeInput();
    }
}

void ChildProcess::signal(int number) {
    // The check matters because kill with -1 would signal every process the user may reach.
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
    if (err_ >= 0) {
        ::close(err_);
    }
}

void ChildProcess::writeLine(const std::string& line) {
    writeAll(in_, line + "\n");
}

// Setting the descriptor to -1 makes repeated calls harmless; a second close could hit a number
// that has been reused since.
void ChildProcess::closeInput() {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
}

// Serves lines from the buffer first and reads only when it holds no complete line. If "a\nb"
// arrives, "a" is returned and "b" waits for the next call. An unfinished last line is not
// returned, but stays in the buffer for readAll.
std::optional<std::string> ChildProcess::readLine(std::chrono::seconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (eof_) {
            return std::nullopt;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{out_, POLLIN, 0};
        // After a timeout or an interruption the loop computes the remaining time again, and the
        // check above ends it.
        if (::poll(&p, 1, int(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            eof_ = true;
        } else {
            buffer_.append(chunk, size_t(n));
        }
    }
}

// The deadline applies to each line and not to the whole output. Line breaks are put back, and an
// unfinished tail is added without one, so "a\nb" comes back unchanged.
std::string ChildProcess::readAll(std::chrono::seconds deadline) {
    std::string all;
    while (auto line = readLine(deadline)) {
        all += *line + "\n";
    }
    all += buffer_;
    buffer_.clear();
    return all;
}

int ChildProcess::wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) {
        return -1;
    }
    // The number may now be given to another process, so it must not be signalled or waited for
    // again.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Blocks until the writing end is closed everywhere, so it belongs after the child has ended, as
// in runToEnd.
std::string ChildProcess::stderrText() {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(err_, chunk, sizeof chunk)) > 0) {
        text.append(chunk, size_t(n));
    }
    return text;
}

RunResult runToEnd(const ChildProcess::Options& options) {
    ChildProcess child(options);
    // Without input the child gets an immediate end of stdin, so a program that reads it does not
    // wait for ever.
    if (!options.input) {
        child.closeInput();
    }
    std::string out = child.readAll();
    int status = child.wait();
    return {status, out, child.stderrText()};
}

// The child sees only the variables it is given, not this process's own. Unset names are skipped,
// and values already in the map are overwritten.
void passSanitizerOptions(std::map<std::string, std::string>& environment) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment[name] = value;
        }
    }
}
