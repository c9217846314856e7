// One line of the page's command channel, as `vault-cli bridge` reads it,
// dispatched by the bridge to an engine with an unlocked vault, and its
// reply line written. The engine lives on across inputs (unlocking is far
// too slow to repeat) and is rebuilt every few hundred inputs, so that what
// earlier inputs left behind stays small.

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "bridge/bridge.h"
#include "bridge/json_lines.h"
#include "engine/engine.h"
#include "engine/worker.h"
#include "fuzz_input.h"
#include "platform/clipboard.h"
#include "platform/qr_reader.h"
#include "support/manual_queue.h"
#include "support/memory_keychain.h"
#include "support/temp_folder.h"

namespace {

const char* const password = "fuzzing password";
constexpr int inputsPerSession = 500;

// Commands left out: key derivations take a large part of a second each, a
// site icon goes to the network, and a lock or wipe would leave every later
// input facing a locked vault. The session runs the last two when it ends.
const std::set<std::string, std::less<>> skipped = {"vault.unlock", "vault.change", "favicon.get",
                                                    "vault.lock", "vault.wipe"};

class Session {
  public:
    explicit Session(const std::filesystem::path& folder)
        : engine_(EngineServices{
              .queue = queue_,
              .keychain = keychain_,
              .clipboard = clipboard_,
              .qrReader = qrReader_,
              .worker = worker_,
              .watchSystem = {},
              .environment = {{"VAULT_SUPPORT", (folder / "support").string()}},
              .dataHome = folder / "data",
              .configHome = folder / "config",
              .resources = folder / "resources",
              .deviceName = "fuzz",
          }),
          bridge_(engine_, queue_,
                  BridgeHooks{.chooseImage = [](const nlohmann::json&,
                                                BridgeHooks::ImageChosen chosen) { chosen({}); },
                              .setTheme = [](bool) {}}) {
        engine_.create(password);
    }

    ~Session() {
        send({{"method", "vault.lock"}});
        send({{"method", "vault.wipe"}});
    }

    // The reply line to one message; traps when the message gets no answer.
    std::string send(const nlohmann::json& message, const std::optional<nlohmann::json>& id = {}) {
        auto answer = std::make_shared<std::optional<Answer>>();
        bridge_.receive(message, [answer](Answer a) { *answer = std::move(a); });
        if (!queue_.runUntil([&] { return answer->has_value(); }, std::chrono::seconds(20))) {
            __builtin_trap();
        }
        queue_.runPending();
        return replyLine(id, **answer).joined();
    }

  private:
    platform::ManualQueue queue_;
    platform::MemoryKeychain keychain_;
    platform::MemoryClipboard clipboard_;
    platform::QrReader qrReader_;
    ThreadWorker worker_;
    Engine engine_;
    Bridge bridge_;
};

bool isSkipped(const nlohmann::json& message) {
    if (!message.is_object()) {
        return false;
    }
    auto method = message.find("method");
    return method != message.end() && method->is_string() &&
           skipped.contains(method->get_ref<const std::string&>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TempFolder folder{scratchBase()};
    static std::unique_ptr<Session> session;
    static int inputs = 0;
    LineRequest request = readRequestLine(textOf(data, size));
    if (isSkipped(request.message)) {
        return 0;
    }
    if (!session || ++inputs % inputsPerSession == 0) {
        session.reset();
        std::filesystem::remove_all(folder.path() / "support");
        std::filesystem::remove_all(folder.path() / "config");
        session = std::make_unique<Session>(folder.path());
    }
    session->send(request.message, request.id);
    return 0;
}
