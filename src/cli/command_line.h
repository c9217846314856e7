#pragma once
// vault-cli's command line: the global options and every subcommand on one
// parser, a command line run against a Context, and failures reported in the
// user's language with the exit statuses of cli_error.h.

#include <memory>
#include <string>

namespace CLI {
class App;
}

class CommandLine {
  public:
    CommandLine();
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Parses and runs the process's command line; returns the exit status.
    int run(int argc, char** argv);

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
