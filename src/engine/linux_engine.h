#pragma once
// LinuxEngine: the engine wired to this machine's real services: the GLib
// main loop, the Secret Service, logind and the screen savers on D-Bus, the
// XDG folders and the installed resources. The clipboard comes from the front
// end (GTK in the desktop app; the command line brings its own).
//
// Thread rules: create, use and destroy it on the thread that runs the
// default GLib main context. Destruction waits for work in flight on the
// worker (at most one network time-out).

#include <map>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/worker.h"
#include "platform/glib_main_queue.h"
#include "platform/qr_reader.h"
#include "platform/secret_keychain.h"

class LinuxEngine {
  public:
    // Throws VaultError when another process holds the vault folder.
    LinuxEngine(platform::Clipboard& clipboard,
                std::map<std::string, std::string> environment = processEnvironment());

    Engine& engine() { return *engine_; }
    platform::GlibMainQueue& queue() { return queue_; }
    platform::Keychain& keychain() { return keychain_; }

    static std::map<std::string, std::string> processEnvironment();

  private:
    // Declared in this order so that the engine goes first, then the worker
    // waits for its jobs while the queue still takes their posts.
    platform::GlibMainQueue queue_;
    platform::SecretKeychain keychain_;
    platform::QrReader qrReader_;
    ThreadWorker worker_;
    std::unique_ptr<Engine> engine_;
};
