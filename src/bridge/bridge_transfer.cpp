// The page's backup, export and import commands: the files come from the
// person's choice in a dialog (backups, exports) or from the page itself (imports).

#include <chrono>
#include <cstdio>
#include <system_error>

#include <openssl/crypto.h>

#include "bridge/bridge.h"
#include "engine/engine.h"
#include "format/base64.h"
#include "format/json_fields.h"
#include "platform/atomic_file.h"
#include "transfer/incoming.h"
#include "transfer/read_incoming.h"

using format::textField;
using nlohmann::json;

namespace {

// "vault-backup-2026-12-17.json": the day tells copies apart in a folder.
std::string backupName() {
    // Counts whole days in UTC, since no time zone is applied: at 00:30 in a zone two hours ahead,
    // the name still carries the previous date.
    const std::chrono::year_month_day today(
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    char name[40];
    // The example name above takes 28 characters plus the ending zero, so 40 leaves room, and
    // snprintf cuts the text rather than overrun the buffer.
    std::snprintf(name, sizeof name, "vault-backup-%04d-%02u-%02u.json", int(today.year()),
                  unsigned(today.month()), unsigned(today.day()));
    return name;
}

// The files of an import: {"name", "text"} for text, {"name", "data"} with
// Base64 for anything else (images).
std::vector<transfer::IncomingFile> filesOf(const json& args) {
    std::vector<transfer::IncomingFile> files;
    auto list = args.find("files");
    // A missing or wrongly typed list counts as no files rather than as a failure.
    if (list == args.end() || !list->is_array()) {
        return files;
    }
    for (const json& file : *list) {
        transfer::IncomingFile incoming{textField(file, "name"), textField(file, "text")};
        // Decoded "data" replaces whatever "text" gave, so an entry with both keeps only the
        // decoded bytes.
        if (auto data = file.find("data"); data != file.end() && data->is_string()) {
            auto bytes = base64Decode(data->get_ref<const std::string&>());
            if (!bytes) {
                // One undecodable entry stops the whole batch here, before the engine has seen any
                // of the files.
                throw VaultError(Message::fileUnreadable);
            }
            incoming.content.assign(bytes->begin(), bytes->end());
        }
        files.push_back(std::move(incoming));
    }
    return files;
}

}  // namespace

// Asks for the target first and starts the engine's backup only once a path comes back; the answer
// is then given from the engine's own callback. A front end without a file dialog gets the same
// null answer as a cancelled dialog.
void Bridge::backupSave(const json& args, Reply reply) {
    if (!hooks_.chooseFile) {
        reply(Answer::success());
        return;
    }
    // std::function needs copyable callbacks, so their copies share one string through this
    // pointer. The password is moved out on first use, which is enough because the dialog calls
    // back once.
    auto password = std::make_shared<std::string>(textField(args, "password"));
    // The dialog may answer after the bridge is destroyed; the binding then skips the body, so
    // engine_ is not reached through a dead object.
    auto write = alive_.bind([reply, password](Bridge& bridge, const std::filesystem::path& file) {
        bridge.engine_.backup(
            file, std::move(*password), [reply, file](const std::optional<VaultError>& error) {
                reply(error ? Answer::failure(*error)
                            : Answer::success({{"file", file.filename().string()},
                                               {"folder", file.parent_path().string()}}));
            });
    });
    hooks_.chooseFile(BridgeHooks::FileRole::saveFile, backupName(), args,
                      [reply, write](std::optional<std::filesystem::path> file) mutable {
                          if (file) {
                              write(*file);
                              return;
                          }
                          reply(Answer::success());  // cancelled
                      });
}

// The logins as CSV or the codes as links, unencrypted, written where the
// person chose (readable by them alone); the answer names the file and its
// folder for the page to say, or is null when the dialog was cancelled.
void Bridge::exportSave(const json& args, Reply reply) {
    const std::string what = textField(args, "what");
    // Checked before the dialog opens, so further down anything other than "logins" can only be
    // "codes".
    if (what != "logins" && what != "codes") {
        reply(Answer::failure(Message::badMessage));
        return;
    }
    if (!hooks_.chooseFile) {
        reply(Answer::success());
        return;
    }
    auto write = alive_.bind([reply, what](Bridge& bridge, const std::filesystem::path& file) {
        try {
            std::string text =
                what == "logins" ? bridge.engine_.exportCSV() : bridge.engine_.exportCodes();
            bool written = true;
            // Catching the write failure inside the outer try lets it still pass through the
            // cleansing below before the answer goes out.
            try {
                platform::writeFileAtomically(file, text, 0600);
            } catch (const std::system_error&) {
                written = false;
            }
            // The text holds unencrypted secrets, and OPENSSL_cleanse is a wipe the compiler does
            // not remove as a useless write.
            OPENSSL_cleanse(text.data(), text.size());
            reply(written ? Answer::success({{"file", file.filename().string()},
                                             {"folder", file.parent_path().string()}})
                          : Answer::failure(Message::fileUnwritable));
        } catch (const VaultError& error) {
            // The engine's failure becomes an answer here, because the dialog can call back after
            // exportSave has already returned to its caller.
            reply(Answer::failure(error));
        }
    });
    const std::string name = what == "logins" ? "vault-export.csv" : "vault-codes.txt";
    hooks_.chooseFile(BridgeHooks::FileRole::saveFile, name, args,
                      [reply, write](std::optional<std::filesystem::path> file) mutable {
                          if (file) {
                              write(*file);
                              return;
                          }
                          reply(Answer::success());  // cancelled
                      });
}

// Reports the choice without opening the file. "file" is the full path, which backupRestore takes
// under the same key; "name" is only its last part.
void Bridge::backupChoose(const json& args, Reply reply) {
    if (!hooks_.chooseFile) {
        reply(Answer::success());
        return;
    }
    hooks_.chooseFile(BridgeHooks::FileRole::openBackup, "", args,
                      [reply](std::optional<std::filesystem::path> file) {
                          reply(file ? Answer::success({{"file", file->string()},
                                                        {"name", file->filename().string()}})
                                     : Answer::success());
                      });
}

// The callback captures the reply and not the bridge, so it needs no alive_ binding. The counts
// are sent only when there is no error.
void Bridge::backupRestore(const json& args, Reply reply) {
    engine_.restore(textField(args, "file"), textField(args, "password"),
                    [reply](const std::optional<VaultError>& error, MergeCount count) {
                        reply(error ? Answer::failure(*error)
                                    : Answer::success({{"added", count.added},
                                                       {"updated", count.updated},
                                                       {"skipped", count.skipped}}));
                    });
}

// With `save` false the files are only read and summed up, as a preview; with it true the engine
// imports them. A failure thrown by filesOf is not caught here and passes to the caller.
void Bridge::importFiles(const json& args, bool save, Reply reply) {
    const auto files = filesOf(args);
    if (!save) {
        reply(Answer::success(engine_.readIncoming(files).summary()));
        return;
    }
    const transfer::Incoming imported = engine_.importFiles(files);
    json summary = imported.summary();
    // Only a real import carries this key, so its answer can be told from a preview.
    summary["imported"] = imported.items.size();
    reply(Answer::success(std::move(summary)));
}
