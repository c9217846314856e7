// vault-cli: the vault and authenticator from a terminal, and the page's
// command channel as JSON lines for scripts and tests.

#include "cli/command_line.h"
#include "cli/language.h"
#include "platform/heap_policy.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    platform::tuneHeapForLargeVaults();
    // share/locale beside share/vault, in the build tree as when installed.
    useLocaleLanguage((platform::resourcesFolder().parent_path() / "locale").string());
    CommandLine commandLine;
    return commandLine.run(argc, argv);
}
