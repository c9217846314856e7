/*
 * Takes messages from the page, runs the named command and answers at most once. `receive` checks
 * a message's shape, guards its reply and posts the work to the main queue; `run` then looks the
 * method up in a fixed table, calls its handler and turns an exception from it into a failure.
 * Handlers answer before they return or pass the reply on to a callback that answers when the
 * operation completes. Work that waits, on the queue or for a chosen file, is bound through
 * `alive_`, because the bridge may be gone by then. `changePush` covers the other direction,
 * wording the engine's current publication as an event for the page.
 */
#include "bridge/bridge.h"

#include <exception>
#include <string_view>

#include "bridge/push.h"
#include "codes/generator.h"
#include "codes/totp.h"
#include "engine/engine.h"
#include "format/base64.h"
#include "format/json_fields.h"
#include "health/health_check.h"
#include "health/report_json.h"
#include "health/strength.h"
#include "platform/main_queue.h"
#include "transfer/code_images.h"
#include "vault/vault.h"

using format::booleanField;
using format::integerField;
using format::objectField;
using format::textField;
using nlohmann::json;

namespace {

// Makes a second answer to the same message impossible, whatever a callback does.
Reply once(Reply reply) {
    // The wrapper gets copied into callbacks, and a flag inside it would be copied too. The shared
    // pointer gives all copies one slot, so the first copy to answer empties it for the others.
    auto pending = std::make_shared<Reply>(std::move(reply));
    return [pending](Answer answer) {
        if (*pending) {
            // The slot is emptied before the call, so an answer made from inside `r` already finds
            // nothing to run. The explicit null is needed because a moved-from std::function is
            // left in an unspecified state.
            Reply r = std::move(*pending);
            *pending = nullptr;
            r(std::move(answer));
        }
    };
}

// Answers with the engine's own completion: no failure is success.
Engine::Done replyWhenDone(Reply reply) {
    // Captures the reply by value: handlers receive a reference to a parameter of `run`, which no
    // longer exists when a later completion arrives.
    return [reply](const std::optional<VaultError>& error) {
        reply(error ? Answer::failure(*error) : Answer::success());
    };
}

}  // namespace

// One row of the command table. `run` is a plain function pointer, so a handler's lambda can
// capture nothing and gets the bridge, arguments and reply as parameters.
struct Bridge::Command {
    std::string_view name;
    // Answers through the reply, at once or when its operation completes.
    void (*run)(Bridge& bridge, const json& args, Reply& reply);
};

// The commands in the page's order; the first whose name matches exactly runs.
const Bridge::Command* Bridge::find(const std::string& method) {
    // Static, so the pointer handed back stays valid after the call, and one table serves
    // whichever bridge is passed to the handler.
    static const Command commands[] = {
        {"state", [](Bridge& b, const json&,
                     Reply& r) { r(Answer::successText(b.engine_.publishState())); }},
        {"vault.create",
         [](Bridge& b, const json& a, Reply& r) {
             // Success is sent after the engine call returns. If the call throws, that line is
             // skipped and `run` answers with the failure instead; the other handlers that answer
             // directly rely on the same order.
             b.engine_.create(textField(a, "password"), booleanField(a, "replace", false));
             r(Answer::success());
         }},
        {"vault.unlock",
         [](Bridge& b, const json& a, Reply& r) {
             b.engine_.unlock(textField(a, "password"), replyWhenDone(r));
         }},
        {"vault.lock",
         [](Bridge& b, const json&, Reply& r) {
             b.engine_.lock();
             r(Answer::success());
         }},
        {"vault.change",
         [](Bridge& b, const json& a, Reply& r) {
             b.engine_.changePassword(textField(a, "old"), textField(a, "new"), replyWhenDone(r));
         }},
        {"vault.held",
         [](Bridge& b, const json&, Reply& r) { r(Answer::success(b.engine_.heldCount())); }},
        {"vault.heldItems",
         [](Bridge& b, const json&, Reply& r) { r(Answer::success(b.engine_.heldIds())); }},
        {"vault.recover",
         [](Bridge& b, const json& a, Reply& r) {
             // The two counts are passed on only when there is no error; a failure carries just
             // its message and code.
             b.engine_.recoverHeld(
                 textField(a, "password"),
                 [r](const std::optional<VaultError>& error, int64_t restored, int64_t superseded) {
                     r(error ? Answer::failure(*error)
                             : Answer::success(
                                   json{{"restored", restored}, {"superseded", superseded}}));
                 });
         }},
        {"vault.wipe",
         [](Bridge& b, const json&, Reply& r) {
             b.engine_.wipe();
             r(Answer::success());
         }},
        {"item.save", [](Bridge& b, const json& a,
                         Reply& r) { r(Answer::success(b.engine_.save(objectField(a, "item")))); }},
        {"item.delete",
         [](Bridge& b, const json& a, Reply& r) {
             b.engine_.deleteItem(textField(a, "id"));
             r(Answer::success());
         }},
        {"totp.codes",
         [](Bridge& b, const json&, Reply& r) {
             // The codes are already JSON text, so they travel as `text` and are not parsed into a
             // value and written out again.
             r(Answer::successText(format::JsonText::of(codesJson(b.engine_.codes()))));
         }},
        {"totp.parse",
         [](Bridge&, const json& a, Reply& r) {
             auto parsed = totp::parse(textField(a, "uri"));
             r(parsed ? Answer::success(std::move(*parsed))
                      : Answer::failure(Message::notTotpLink));
         }},
        {"health.strength",
         [](Bridge&, const json& a, Reply& r) {
             const std::string password = textField(a, "password");
             // The words of the title, user name and address go into the estimate beside the
             // password itself, while the check for length is made separately and joined in by
             // `judged`.
             const strength::Strength estimate = strength::estimate(
                 password,
                 strength::wordsOf(textField(a, "title"), textField(a, "user"), textField(a, "url")));
             r(Answer::success(health::strengthJson(
                 strength::judged(estimate, strength::tooShort(password)))));
         }},
        {"health.report",
         [](Bridge& b, const json&, Reply& r) {
             // The breach source is read when the report is requested and kept in the callback, so
             // a `health.source` command arriving before completion does not change the name sent
             // with this report.
             b.engine_.healthReport(std::nullopt,
                                    [r, source = b.engine_.settings().breachSource().string()](
                                        const std::optional<VaultError>& error,
                                        const std::shared_ptr<const health::Report>& report) {
                                        // The error is ruled out first, because the report pointer
                                        // is dereferenced right after.
                                        if (error) {
                                            r(Answer::failure(*error));
                                            return;
                                        }
                                        json value = health::reportJson(*report);
                                        value["breachSource"] = source;
                                        r(Answer::success(std::move(value)));
                                    });
         }},
        {"health.source",
         [](Bridge& b, const json& a, Reply& r) {
             b.engine_.setBreachSource(textField(a, "path"));
             r(Answer::success());
         }},
        {"qr.image", [](Bridge& b, const json& a, Reply& r) { b.qrImage(a, r); }},
        {"gen",
         [](Bridge&, const json& a, Reply& r) {
             // The third arguments are the defaults: a request with no arguments asks for length
             // 20 with lower case, upper case, digits and symbols on and ambiguous characters off.
             generator::Options options;
             options.lower = booleanField(a, "lower", true);
             options.upper = booleanField(a, "upper", true);
             options.digits = booleanField(a, "digits", true);
             options.symbols = booleanField(a, "symbols", true);
             options.ambiguous = booleanField(a, "ambiguous", false);
             r(Answer::success(generator::make(integerField(a, "length", 20), options)));
         }},
        {"copy",
         [](Bridge& b, const json& a, Reply& r) {
             // Text counts as sensitive unless the page explicitly says otherwise.
             b.engine_.copy(textField(a, "text"), booleanField(a, "sensitive", true));
             r(Answer::success());
         }},
        {"sync.now",
         [](Bridge& b, const json&, Reply& r) {
             // The answer confirms that the call returned; it carries no outcome of the sync.
             b.engine_.sync();
             r(Answer::success());
         }},
        {"account.login",
         [](Bridge& b, const json& a, Reply& r) {
             // Three account commands share `signIn` and differ in its two optional arguments:
             // neither is given here, `account.register` fills the invite and `account.code` fills
             // the code.
             b.engine_.signIn(textField(a, "login"), textField(a, "password"), std::nullopt,
                              std::nullopt, replyWhenDone(r));
         }},
        {"account.register",
         [](Bridge& b, const json& a, Reply& r) {
             b.engine_.signIn(textField(a, "login"), textField(a, "password"),
                              textField(a, "invite"), std::nullopt, replyWhenDone(r));
         }},
        {"account.code",
         [](Bridge& b, const json& a, Reply& r) {
             // The page sends just the code in this step, so login and password are passed as
             // empty text.
             b.engine_.signIn("", "", std::nullopt, textField(a, "code"), replyWhenDone(r));
         }},
        {"hub.probe",
         [](Bridge& b, const json& a, Reply& r) {
             b.engine_.probeHub(textField(a, "url"), [r](const std::optional<VaultError>& error,
                                                         const Engine::ProbedHub& found) {
                 r(error ? Answer::failure(*error)
                         : Answer::success(json{{"url", found.url},
                                                {"fingerprint", found.fingerprint},
                                                {"trusted", found.trusted}}));
             });
         }},
        {"hub.choose",
         [](Bridge& b, const json& a, Reply& r) {
             // Takes the same pair, address and fingerprint, that `hub.probe` reports to the page.
             b.engine_.chooseHub(textField(a, "url"), textField(a, "fingerprint"));
             r(Answer::success());
         }},
        {"hub.forget",
         [](Bridge& b, const json&, Reply& r) {
             b.engine_.forgetHub();
             r(Answer::success());
         }},
        {"account.signout",
         [](Bridge& b, const json&, Reply& r) {
             b.engine_.signOut();
             r(Answer::success());
         }},
        {"csv.import",
         [](Bridge& b, const json& a, Reply& r) {
             r(Answer::success(b.engine_.importCSV(textField(a, "text"))));
         }},
        {"csv.export",
         [](Bridge& b, const json&, Reply& r) { r(Answer::success(b.engine_.exportCSV())); }},
        {"codes.export",
         [](Bridge& b, const json&, Reply& r) { r(Answer::success(b.engine_.exportCodes())); }},
        {"codes.images",
         [](Bridge& b, const json&, Reply& r) {
             // Starting from an explicit array makes the answer [] when there are no images; a
             // default json would be null. The PNG bytes go as base64 because JSON strings cannot
             // hold raw binary.
             json images = json::array();
             for (const transfer::CodeImage& image : b.engine_.exportCodeImages()) {
                 images.push_back({{"name", image.fileName},
                                   {"label", image.label},
                                   {"png", base64Encode(image.png)}});
             }
             r(Answer::success(std::move(images)));
         }},
        {"import.read", [](Bridge& b, const json& a, Reply& r) { b.importFiles(a, false, r); }},
        {"import.run", [](Bridge& b, const json& a, Reply& r) { b.importFiles(a, true, r); }},
        {"backup.save", [](Bridge& b, const json& a, Reply& r) { b.backupSave(a, r); }},
        {"export.save", [](Bridge& b, const json& a, Reply& r) { b.exportSave(a, r); }},
        {"backup.choose", [](Bridge& b, const json& a, Reply& r) { b.backupChoose(a, r); }},
        {"backup.restore", [](Bridge& b, const json& a, Reply& r) { b.backupRestore(a, r); }},
        {"set",
         [](Bridge& b, const json& a, Reply& r) {
             // The value is looked up directly because a setting may have any JSON type, null
             // included. A missing value, or a key that is absent or not text, changes nothing and
             // still answers success.
             auto key = a.find("key");
             auto value = a.find("value");
             if (key != a.end() && key->is_string() && value != a.end()) {
                 b.engine_.set(key->get<std::string>(), *value);
             }
             r(Answer::success());
         }},
        {"favicon.get",
         [](Bridge& b, const json& a, Reply& r) {
             b.engine_.favicon(textField(a, "domain"), [r](const std::optional<std::string>& url) {
                 // Having no icon is an ordinary result, answered as success with null.
                 r(url ? Answer::success(*url) : Answer::success());
             });
         }},
        {"touch",
         [](Bridge& b, const json&, Reply& r) {
             b.engine_.touch();
             r(Answer::success());
         }},
        {"browsers.list",
         [](Bridge& b, const json&, Reply& r) {
             // Hooks are optional, and one left unset must not be called. The page then sees an
             // empty list, and `browsers.remove` and `theme` succeed without doing anything.
             r(Answer::success(b.hooks_.browsers ? b.hooks_.browsers() : json::array()));
         }},
        {"browsers.remove",
         [](Bridge& b, const json& a, Reply& r) {
             if (b.hooks_.removeBrowser) {
                 b.hooks_.removeBrowser(textField(a, "id"));
             }
             r(Answer::success());
         }},
        {"theme",
         [](Bridge& b, const json& a, Reply& r) {
             if (b.hooks_.setTheme) {
                 b.hooks_.setTheme(booleanField(a, "dark", true));
             }
             r(Answer::success());
         }},
    };
    for (const Command& command : commands) {
        if (command.name == method) {
            return &command;
        }
    }
    // Null means an unknown name, which `run` answers with `unknownMethod`.
    return nullptr;
}

Bridge::Bridge(Engine& engine, platform::MainQueue& queue, BridgeHooks hooks)
    : engine_(engine), queue_(queue), hooks_(std::move(hooks)) {}

Bridge::~Bridge() = default;

void Bridge::receive(const json& message, Reply reply) {
    // Wrapped before the first check, so the rejections below and the posted command share one
    // guard. Rejections are answered before `receive` returns, valid messages once the queue runs.
    reply = once(std::move(reply));
    if (!message.is_object()) {
        reply(Answer::failure(Message::badMessage));
        return;
    }
    auto method = message.find("method");
    if (method == message.end() || !method->is_string()) {
        reply(Answer::failure(Message::badMessage));
        return;
    }
    auto args = message.find("args");
    // Absent arguments, or ones that are not an object such as "x" or [1], become {}, so handlers
    // can look up fields without checking the type.
    json arguments = args != message.end() && args->is_object() ? *args : json::object();
    // Name and arguments are owned by the posted work, since `message` belongs to the caller and
    // may be gone when the queue gets to it.
    queue_.post(alive_.bind(
        [name = method->get<std::string>(), arguments = std::move(arguments),
         reply = std::move(reply)](Bridge& bridge) { bridge.run(name, arguments, reply); }));
}

void Bridge::run(const std::string& method, const json& args, Reply reply) {
    const Command* command = find(method);
    if (!command) {
        reply(Answer::failure(Message::unknownMethod));
        return;
    }
    try {
        command->run(*this, args, reply);
    } catch (...) {
        // Covers what a handler throws before it returns, not what its callbacks do later. If the
        // handler had already answered, this second answer is dropped by `once`.
        reply(Answer::failure(userFailure(std::current_exception())));
    }
}

void Bridge::qrImage(const json& args, Reply reply) {
    // With no way to choose an image the answer is null, the same as for a cancelled choice.
    if (!hooks_.chooseImage) {
        reply(Answer::success());
        return;
    }
    // Choosing a file can outlast the bridge, so the part that needs the engine is bound through
    // `alive_`. An image without a readable code is a failure, unlike a cancelled choice.
    auto readCode = alive_.bind([reply](Bridge& bridge, const std::filesystem::path& file) {
        auto text = bridge.engine_.qr(file);
        reply(text ? Answer::success(*text) : Answer::failure(Message::noQrCode));
    });
    hooks_.chooseImage(args, [reply, readCode](std::optional<std::filesystem::path> file) mutable {
        if (file) {
            // Must come before the empty answer: both replies share one slot, so in the reverse
            // order a chosen file would be reported as cancelled.
            readCode(*file);
        }
        // Cancelled, or the bridge is gone: an empty answer (a no-op after readCode's).
        reply(Answer::success());
    });
}

std::string Bridge::changePush() {
    // Event name and value come from one `publish` call, so they belong together. The text is
    // returned for the caller to deliver.
    auto publication = engine_.publish();
    return pushEvent(publication.event, publication.value);
}
