#pragma once
// Bridge: the command dispatch between the page and the engine, free of any
// window toolkit, so the web view, `vault-cli bridge` and the tests share it.
// Every message gets exactly one answer through its Reply: a value (null for
// commands without a result) or a failure text.
//
// Thread rules: `receive` and the Reply calls happen on the main queue's
// thread. Each message runs in its own main-queue task; commands that wait
// (unlock, password change, account, icon, QR file) answer later and let
// other messages run meanwhile, so answers may come out of order.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/answer.h"
#include "platform/alive_guard.h"

class Engine;
namespace platform {
class MainQueue;
}

// What the bridge needs from the front end around it.
struct BridgeHooks {
    using ImageChosen = std::function<void(std::optional<std::filesystem::path>)>;
    // Lets the user pick an image file for "qr.image" and calls back once, on
    // the main thread, with its path or none when cancelled. It also sees the
    // command's arguments, so a front end without dialogs can take the path from them.
    std::function<void(const nlohmann::json& args, ImageChosen chosen)> chooseImage;
    // Switches the window between the dark (true) and the light appearance.
    std::function<void(bool dark)> setTheme;
    // Lets the user pick where to save a file (a backup or an export; the
    // dialog suggests `suggestedName`) or which backup to open, as chooseImage does.
    enum class FileRole { saveFile, openBackup };
    std::function<void(FileRole role, const std::string& suggestedName, const nlohmann::json& args,
                       ImageChosen chosen)>
        chooseFile;
    // The browsers paired with the app, as [{"id", "name", "added"}], and
    // forgetting one; empty where no browser can connect (the command line).
    std::function<nlohmann::json()> browsers;
    std::function<void(const std::string& id)> removeBrowser;
};

class Bridge {
  public:
    Bridge(Engine& engine, platform::MainQueue& queue, BridgeHooks hooks);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Takes one page message {"method": text, "args": object}. A message that
    // is not an object with a text "method" is answered "bad message" at once;
    // any other is run in a task of its own.
    void receive(const nlohmann::json& message, Reply reply);

    // The push for the engine's change callback: the event (bridge/push.h)
    // that hands the page the change since the last publication ("items"), or the whole
    // "state" when a change cannot say it (Engine::publish).
    std::string changePush();

  private:
    struct Command;
    static const Command* find(const std::string& method);
    void run(const std::string& method, const nlohmann::json& args, Reply reply);

    void qrImage(const nlohmann::json& args, Reply reply);
    // Backups and imports (bridge_transfer.cpp).
    void backupSave(const nlohmann::json& args, Reply reply);
    void backupChoose(const nlohmann::json& args, Reply reply);
    void backupRestore(const nlohmann::json& args, Reply reply);
    void exportSave(const nlohmann::json& args, Reply reply);
    void importFiles(const nlohmann::json& args, bool save, Reply reply);

    Engine& engine_;
    platform::MainQueue& queue_;
    BridgeHooks hooks_;
    // Tasks and callbacks do nothing once the bridge is gone.
    platform::AliveGuard<Bridge> alive_{*this};
};
