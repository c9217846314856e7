#pragma once
// A program run as a child process with pipes on its stdin and stdout, an
// optional extra pipe for secrets on descriptor 3, and its own environment.
// Reads wait with a deadline, so a hung child fails the test instead of
// hanging it.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> args{};  // args[0] is the program's path
        std::map<std::string, std::string> environment{};
        // Written to descriptor 3 of the child, then closed.
        std::optional<std::string> fd3{};
        // Written to stdin, then closed; otherwise stdin stays open for writeLine.
        std::optional<std::string> input{};
    };

    explicit ChildProcess(const Options& options);
    // Kills a child that is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void writeLine(const std::string& line);
    void closeInput();
    // The next line of stdout without its line break; none at the end of output
    // or when nothing comes within the deadline.
    std::optional<std::string> readLine(std::chrono::seconds deadline = std::chrono::seconds(60));
    // Everything left on stdout.
    std::string readAll(std::chrono::seconds deadline = std::chrono::seconds(60));
    // Sends a signal to the child (SIGTERM to ask a server to stop).
    void signal(int number);
    // Waits for the child to end; its exit status, or -1 when killed by a signal.
    int wait();
    std::string stderrText();

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

// Copies this process's sanitizer settings (ASAN_OPTIONS and the like) into a
// child's environment, so that a child of the sanitizer build reports alike.
void passSanitizerOptions(std::map<std::string, std::string>& environment);

// Runs a program to its end: exit status, stdout and stderr.
struct RunResult {
    int status;
    std::string out;
    std::string err;
};
RunResult runToEnd(const ChildProcess::Options& options);
