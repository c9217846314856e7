/*
 * Runs the prompt on a GLib main loop, so the engine's timers go on while it waits for input. A
 * watch on stdin feeds the line editor on a terminal and a plain reader on a pipe, and both hand
 * finished lines to line(). That takes the watch and the editor down, performs the command, then
 * either listens again or quits the loop. Commands other than the shell's own words go to the
 * Context's runLine.
 */
#include "cli/interactive_shell.h"

#include <editline/readline.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/language.h"
#include "cli/session.h"
#include "cli/subcommands.h"

namespace {

constexpr char promptText[] = "vault> ";

// Tab completes the first word: a subcommand or a word of the shell's own.
char* nextCommand(const char* text, int state) {
    // The editor calls this repeatedly for one word, with state 0 the first time, until it returns
    // null; the statics keep the place between calls.
    static size_t index = 0;
    static std::vector<std::string> words;
    if (state == 0) {
        index = 0;
        words = {"exit", "help", "lock"};
        for (const Subcommand& subcommand : subcommands()) {
            words.emplace_back(subcommand.name);
        }
    }
    while (index < words.size()) {
        const std::string& word = words[index++];
        if (word.starts_with(text)) {
            // The editor frees each match with free(), so it needs a malloc'ed copy.
            return strdup(word.c_str());
        }
    }
    return nullptr;
}

char** completeCommand(const char* text, int start, int) {
    rl_attempted_completion_over = 1;  // never file names
    // start is where the word begins in the line; 0 means the first word.
    return start == 0 ? rl_completion_matches(text, nextCommand) : nullptr;
}

// What one line does: a shell word of its own, or a command run as
// vault-cli would run it.
enum class Step { carryOn, leave };

class Shell {
  public:
    explicit Shell(Context& context) : context_(context), terminal_(::isatty(STDIN_FILENO)) {}

    void run() {
        context_.unlocked();
        Engine& engine = context_.session().engine();
        engine.start();  // the idle tick and the sleep and screen-lock watch
        if (terminal_) {
            std::cout
                << tr("Commands as on the command line; \"help\" lists them, \"exit\" leaves.")
                << std::endl;
        }
        loop_ = g_main_loop_new(nullptr, FALSE);
        listen();
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        if (terminal_) {
            rl_callback_handler_remove();
            std::cout << std::endl;
        }
    }

  private:
    // Reads input while waiting: the main loop keeps running the engine's timers.
    void listen() {
        if (terminal_) {
            current_ = this;
            rl_attempted_completion_function = completeCommand;
            // Installing the handler also prints the prompt, so listening again after a command
            // shows a new one.
            rl_callback_handler_install(promptText, [](char* line) { current_->line(line); });
        }
        // G_IO_HUP wakes the reader when the other end of a pipe closes, so that it can see the
        // end of input and leave.
        watch_ = g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                               readable, this);
    }

    // While a command runs, it owns the terminal (password prompts) and the main loop.
    void pause() {
        g_source_remove(watch_);
        if (terminal_) {
            rl_callback_handler_remove();
        }
    }

    static gboolean readable(int, GIOCondition, gpointer data) {
        auto* self = static_cast<Shell*>(data);
        if (self->terminal_) {
            rl_callback_read_char();
        } else {
            self->readPiped();
        }
        // A half-typed line needs the watch to stay. After a whole line, line() has already
        // removed this watch and perhaps added a new one; the value returned here does not bring
        // the old one back.
        return G_SOURCE_CONTINUE;
    }

    // From a pipe: whole lines, without prompt or editing.
    void readPiped() {
        char c;
        // Takes one byte at a time so that nothing past the newline is swallowed: the rest stays
        // in the pipe for whatever reads stdin next.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0) {
            // Null stands for the end of input, as it does when the editor calls line().
            line(nullptr);
        } else if (c == '\n') {
            // The text moves to a local that lives until line() returns; clear() gives the
            // moved-from string a known state.
            std::string text = std::move(pending_);
            pending_.clear();
            line(text.data());
        } else {
            pending_.push_back(c);
        }
    }

    void line(char* text) {
        pause();
        const Step step = text ? perform(text) : Step::leave;
        // The editor's line is malloc'ed and ours to free; a piped one is the buffer of a
        // std::string and must not be freed.
        if (text && terminal_) {
            std::free(text);
        }
        if (step == Step::leave) {
            g_main_loop_quit(loop_);
        } else {
            listen();
        }
    }

    Step perform(const char* text) {
        std::string command = text;
        // A line of blanks is emptied by this first erase; the next then starts at npos + 1, which
        // is 0, and does nothing.
        command.erase(0, command.find_first_not_of(" \t"));
        command.erase(command.find_last_not_of(" \t") + 1);
        if (command.empty()) {
            return Step::carryOn;
        }
        if (terminal_ && keptInHistory(command.c_str())) {
            add_history(command.c_str());
        }
        context_.session().engine().touch();
        if (command == "exit" || command == "quit") {
            return Step::leave;
        }
        if (command == "lock") {
            context_.session().engine().lock();
            return Step::carryOn;
        }
        const std::string first = command.substr(0, command.find_first_of(" \t"));
        if (first == "shell" || first == "bridge") {
            std::cerr << "vault-cli: " << fill(tr("{} does not run inside the shell"), {first})
                      << "\n";
            return Step::carryOn;
        }
        // The parser knows no "help" command here, so the word becomes the option, which prints
        // the list without running a subcommand.
        context_.runLine(command == "help" ? "--help" : command);
        std::cout.flush();
        return Step::carryOn;
    }

    static inline Shell* current_ = nullptr;  // the line handler has no user data

    Context& context_;
    const bool terminal_;
    GMainLoop* loop_ = nullptr;
    guint watch_ = 0;
    std::string pending_;
};

}  // namespace

bool keptInHistory(const char* line) {
    // Searches the whole line, so "--code=123456" is caught as well as "--code 123456".
    return std::strstr(line, "--invite") == nullptr && std::strstr(line, "--code") == nullptr;
}

void runShell(Context& context) {
    Shell(context).run();
}
