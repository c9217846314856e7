/*
 * Plays a list of steps on simulated devices that share one simulated hub, and returns the first
 * broken promise as a Failure, or nothing. Each step goes through perform() to a device's engine;
 * the requests the engine sends wait in network_ until deliver() takes the oldest, lets the hub
 * handle it or not, and hands the outcome back. Beside the real code runs a model: writes_ holds
 * each change and the write it followed, passwords_ the password behind each header, people_ what
 * each device showed and received. observe() feeds the model as devices go on, and finish() brings
 * everything to rest before check() compares devices, hub and model. A step enters a write in
 * writes_ before noteOwn() adds its name to `known`, since checkNothingLost() looks each known
 * name up there.
 */
#include "simulation.h"

#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "device.h"
#include "format/base64.h"
#include "format/hub_wire.h"
#include "hub/push_reader.h"
#include "network.h"
#include "sim_hooks.h"
#include "sim_hub.h"
#include "support/temp_folder.h"
#include "vault/crypto.h"
#include "vault/held_entries.h"
#include "vault/records.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace sim {
namespace {

using nlohmann::json;

// A failed check, thrown from deep inside a step.
struct Violation {
    Failure failure;
};

// Being noreturn lets save(), entryOf() and passwordOf() end on this call on their failing path
// without returning a value.
[[noreturn]] void violated(std::string check, std::string detail) {
    throw Violation{{std::move(check), std::move(detail)}};
}

// The two "After" fates let the hub handle the request, so its state changes though the device
// gets no reply; with the two "Before" fates the hub never sees it. Killed ones also restart the
// device.
enum class Fate { arrives, lostBefore, lostAfter, killedBefore, killedAfter };

// Maps any number to a fate; "arrives" stands twice in the table, so two of the six remainders are
// undisturbed. For example n = 15 gives 15 % 6 = 3, lostAfter.
Fate fateOf(uint32_t n) {
    constexpr Fate fates[] = {Fate::arrives,   Fate::arrives,      Fate::lostBefore,
                              Fate::lostAfter, Fate::killedBefore, Fate::killedAfter};
    return fates[n % 6];
}

const char* fateName(Fate fate) {
    switch (fate) {
        case Fate::arrives:
            return "arrives";
        case Fate::lostBefore:
            return "lost before the hub";
        case Fate::lostAfter:
            return "reply lost";
        case Fate::killedBefore:
            return "killed before the hub";
        case Fate::killedAfter:
            return "killed after the hub";
    }
    return "?";
}

// One change a person made: an item's new content (its title is the write's
// name), its deletion, or a new master password (named by its header's salt).
struct Write {
    std::string item;  // the item id, or "_meta" for a header
    bool deleted = false;
    std::string prev;  // the write the device showed when this one was made
    // Two devices may disagree on the time because of drift, so replaces() uses it only between
    // writes of which neither followed the other.
    int64_t time = 0;  // the record's time, by the writing device's clock
};

// What the simulation knows of one device's person.
struct Person {
    int account = -1;               // signed in to, or -1
    std::set<std::string> known;    // writes this device showed (or made) since its last wipe
    std::set<std::string> reached;  // writes that reached this device since its last wipe
};

// Works on a single thread of control in its own steps: a device goes on when it is settled, and a
// request is answered only by deliver() or swallow().
class Simulation {
  public:
    Simulation(const History& history, const std::filesystem::path& base, bool trace)
        : history_(history),
          folder_(base),
          network_([this](int device) { devices_.at(device)->queue().post([] {}); }),
          hub_(folder_.path() / "hub"),
          people_(history.devices),
          drift_(history.devices, 0) {
        for (int account = 0; account < history.accounts; ++account) {
            hub_.addAccount(login(account));
        }
        for (int device = 0; device < history.devices; ++device) {
            devices_.push_back(std::make_unique<Device>(
                device, folder_.path() / ("device" + std::to_string(device)), network_));
        }
        trace_ = trace;
        // The hooks are global, so only one Simulation can be in use at a time. A request's
        // address is hubBase, then the device number, then the path; std::stoi stops at the first
        // character that is no digit, so what follows hubBase as "3/..." belongs to device 3.
        simhooks::setTransport([this](const http::Request& request) {
            const std::string base = hubBase;
            // A request to any other address gets a default Response at once and never waits in
            // network_.
            if (request.url.rfind(base, 0) != 0) {
                return http::Response{};
            }
            return network_.send(std::stoi(request.url.substr(base.size())), request);
        });
    }

    ~Simulation() {
        // The devices go while the transport is still in place; only then is it removed, because
        // it captures this object and must not outlive it.
        devices_.clear();  // before the network and the hub
        simhooks::setTransport({});
    }

    // finish() runs after the last step whatever the history holds, so even a history with no
    // steps is checked. A violation in any step leaves at once and skips the rest.
    void run() {
        for (const Op& op : history_.ops) {
            // A person's steps take a second or so; one in seven comes in
            // the same millisecond as the one before.
            simhooks::advance(op.b % 7 == 0 ? 0 : 1000 + op.b % 1000);
            if (trace_) {
                std::cerr << "  " << describe(op) << "\n";
            }
            perform(op);
            if (trace_) {
                dumpAll();
            }
        }
        finish();
    }

  private:
    static std::string login(int account) { return "account" + std::to_string(account); }

    // The simulated clock has one drift at a time, so each use of a device comes through here (or
    // through engine()) to set that device's own. Going round it would let a device stamp records
    // with the drift of the one used before.
    Device& on(int device) {
        simhooks::setDrift(drift_[device]);
        return *devices_[device];
    }
    Engine& engine(int device) { return on(device).engine(); }

    // Operands are reduced by remainder to what exists, and a step that cannot apply (locked,
    // nothing shown, nothing waiting) does nothing. So a history stays playable when steps are
    // taken out of it.
    void perform(const Op& op) {
        const int d = op.device;
        switch (op.step) {
            case Step::create:
                return create(d);
            case Step::add:
                return add(d, op.a);
            case Step::edit:
                return edit(d, op.a, std::nullopt);
            case Step::retype:
                return edit(d, op.a, op.b);
            case Step::remove:
                return remove(d, op.a);
            case Step::import:
                return import(d, op.a);
            case Step::changePassword:
                return changePassword(d);
            case Step::lock:
                engine(d).lock();
                return;
            case Step::unlock:
                return unlock(d);
            case Step::recover:
                recover(d);
                return;
            case Step::signOut:
                return signOut(d);
            case Step::signIn:
                return signIn(d, static_cast<int>(op.a) % history_.accounts);
            case Step::wipe:
                return wipe(d);
            case Step::sync:
                // One number picks both fate and request: b = 16 gives 16 % 6 = 4, killedBefore,
                // and (16 / 6) % 6 = 2, the third request. If the sync sends fewer requests than
                // that, all of them arrive.
                return sync(d, fateOf(op.b), (op.b / 6) % 6);
            case Step::startSync:
                // Unlike Step::sync this leaves the requests waiting, so that steps on other
                // devices can come between them and the later deliver steps.
                engine(d).sync();
                on(d).settle();
                return;
            case Step::deliver:
                // deliver() takes the first waiting request without asking whether there is one,
                // so the caller has to.
                if (network_.waiting(d) > 0) {
                    deliver(d, fateOf(op.a));
                }
                return;
            case Step::drift: {
                constexpr int64_t drifts[] = {-600000, -60000, -1000, 0, 1000, 60000, 600000};
                // Takes effect when on() is next called for this device; times already written
                // stay as they are. For example a = 9 gives 9 % 7 = 2, a drift of -1000.
                drift_[d] = drifts[op.a % 7];
                return;
            }
            case Step::wait: {
                // The short waits bring the times of separate writes close together or equal,
                // which is where the choice by time in replaces() is decided by a tie or a hair;
                // the longest is an hour.
                constexpr int64_t waits[] = {0, 1, 5, 1000, 30000, 3600000};
                simhooks::advance(waits[op.a % 6]);
                return;
            }
            case Step::kill:
                return restart(d);
            case Step::backUp:
                return hub_.backUp();
            case Step::restore:
                return hub_.restore();
            case Step::swallow:
                if (network_.waiting(d) > 0) {
                    swallow(d);
                }
                return;
        }
    }

    // Steps.

    void create(int d) {
        if (engine(d).hasVault()) {
            return;
        }
        // Entered in passwords_ only once the vault exists, since the header's salt, which is the
        // key there, is not known before. A refused create only uses up a number.
        const std::string password = newPassword();
        try {
            engine(d).create(password);
        } catch (const VaultError&) {
            return;  // refused (a signed-in device whose account has a vault)
        }
        const Meta& header = *engine(d).vault().header();
        passwords_[header.salt] = password;
        // The first header of a vault follows nothing, so its prev is empty; the salt serves as
        // the write's name.
        writes_[header.salt] = Write{"_meta", false, "", header.updated};
        noteOwn(d, header.salt);
        on(d).settle();
    }

    void add(int d, uint32_t a) {
        if (engine(d).locked()) {
            return;
        }
        constexpr const char* types[] = {"login", "note", "totp", "passkey"};
        const std::string name = newWrite();
        const std::string id = save(d, item(types[a % 4], name));
        // The time is read back from the stored entry, not from the clock, so the model compares
        // the very value the devices compare.
        writes_[name] = Write{id, false, "", entryOf(d, id).updated};
        noteOwn(d, name);
    }

    void edit(int d, uint32_t a, std::optional<uint32_t> retype) {
        auto shown = view(d);
        if (shown.empty()) {
            return;
        }
        // view() is a map ordered by id, so the same operand picks the same item in each replay:
        // with three items shown, a = 7 gives index 1. `shown` is a copy, so the iterator and the
        // old title stay good after the save below.
        auto it = std::next(shown.begin(), a % shown.size());
        const std::string id = it->first;
        std::string type = typeOf(d, id);
        if (retype) {
            constexpr const char* others[] = {"login", "totp", "note"};
            // The type always changes: retype = 1 picks "totp", but an item that is "totp" already
            // becomes "passkey" instead.
            type = others[*retype % 3] == type ? "passkey" : others[*retype % 3];
        }
        const std::string name = newWrite();
        json changed = item(type, name);
        // The content is built anew; only the id ties it to the old item, which makes the save an
        // edit and not an addition.
        changed["id"] = id;
        save(d, changed);
        // prev is the title shown before the save. If a sync had meanwhile put another device's
        // edit there, this write counts as made after that one, as the person saw it.
        writes_[name] = Write{id, false, it->second, entryOf(d, id).updated};
        noteOwn(d, name);
    }

    void remove(int d, uint32_t a) {
        auto shown = view(d);
        if (shown.empty()) {
            return;
        }
        auto it = std::next(shown.begin(), a % shown.size());
        const std::string id = it->first;
        engine(d).deleteItem(id);
        // No record carries a deletion's name, so other devices never learn it by observe(). It
        // enters `known` only here, and deletedAfter() finds it by item id.
        const std::string name = newWrite();
        writes_[name] = Write{id, true, it->second, entryOf(d, id).updated};
        noteOwn(d, name);
        on(d).settle();
    }

    void import(int d, uint32_t a) {
        if (engine(d).locked()) {
            return;
        }
        std::string csv = "name,username,password\n";
        std::vector<std::string> names;
        // Between one and three rows: a = 5 gives 5 % 3 = 2, so rows 0, 1 and 2.
        for (uint32_t row = 0; row <= a % 3; ++row) {
            names.push_back(newWrite());
            csv += names.back() + ",someone,secret-" + names.back() + "\n";
        }
        // The import hands back no ids here, so its items are found as those shown after it and
        // not before. No request is answered between the two views, so no pull can add to them.
        const auto before = view(d);
        engine(d).importCSV(csv);
        on(d).settle();
        for (const auto& [id, title] : view(d)) {
            if (!before.count(id)) {
                writes_[title] = Write{id, false, "", entryOf(d, id).updated};
                noteOwn(d, title);
            }
        }
    }

    void changePassword(int d) {
        if (engine(d).locked()) {
            return;
        }
        // Copied before the change, because the header holds the new salt afterwards; it is needed
        // both to find the current password and as prev of the new header.
        const std::string oldSalt = engine(d).vault().header()->salt;
        const std::string password = newPassword();
        // await() lets all requests arrive, so a change of password here meets no cut connection,
        // and any error it reports is a failure of the engine.
        auto error = await(d, [&](Engine::Done done) {
            engine(d).changePassword(passwordOf(oldSalt), password, std::move(done));
        });
        if (error) {
            violated("password change", error->message());
        }
        const Meta& header = *engine(d).vault().header();
        passwords_[header.salt] = password;
        writes_[header.salt] = Write{"_meta", false, oldSalt, header.updated};
        noteOwn(d, header.salt);
    }

    void unlock(int d) {
        if (!engine(d).hasVault() || !engine(d).locked()) {
            return;
        }
        // A pulled header may come from another device, so the password is looked up by the salt
        // the device holds now, not by the one it was last opened with.
        const std::string salt = engine(d).vault().header()->salt;
        auto error = await(
            d, [&](Engine::Done done) { engine(d).unlock(passwordOf(salt), std::move(done)); });
        if (error) {
            violated("unlock", "device " + std::to_string(d) +
                                   " refuses the password of its own header: " + error->message());
        }
        observe(d);
    }

    // Whether the device held anything to recover.
    bool recover(int d) {
        if (engine(d).locked() || engine(d).heldCount() == 0) {
            return false;
        }
        std::set<std::string> oldPasswords;
        // Held changes may stem from several replaced headers, so the passwords of all that the
        // model knows are tried, each once.
        for (const auto& group : HeldEntries(engine(d).vault().file()).read()) {
            if (group.stored.meta && passwords_.count(group.stored.meta->salt)) {
                oldPasswords.insert(passwords_[group.stored.meta->salt]);
            }
        }
        for (const std::string& password : oldPasswords) {
            // What the password opens of what is held, by the simulation's
            // own reading: the counts recovery reports must match it.
            std::vector<std::pair<std::string, std::string>> heldItems;  // id, title
            try {
                // HeldEntries::open runs once, before the first turn of the loop; if it throws a
                // VaultError, heldItems stays empty.
                for (const auto& group :
                     HeldEntries::open(HeldEntries(engine(d).vault().file()).read(), password)) {
                    for (const RecoveredItem& item : group.items) {
                        heldItems.emplace_back(item.id, item.item.value("title", ""));
                    }
                }
            } catch (const VaultError&) {
            }
            const auto before = view(d);
            std::map<std::string, std::string> after;
            bool finished = false;
            std::optional<VaultError> error;
            int64_t sealed = 0;
            int64_t superseded = 0;
            engine(d).recoverHeld(password, [&](const std::optional<VaultError>& e,
                                                int64_t restored, int64_t replaced) {
                error = e;
                sealed = restored;
                superseded = replaced;
                // Taken inside the callback, at the moment recovery reports its counts, so that
                // requests delivered afterwards cannot change what the counts are compared with.
                after = view(d);
                finished = true;
            });
            drive(d, [&] { return finished; });
            if (error) {
                continue;
            }
            int64_t shownAnew = 0;
            int64_t notShown = 0;
            // Say w3 of item 1, w4 of item 2 and w5 of item 3 are held. Before, items 1 and 3 show
            // w1 and w5; after, items 1, 2 and 3 show w3, w9 and w5. Then w3 is shown anew, w4 is
            // not shown, and w5, shown all along, counts as neither: recovery must report 1 and 1.
            for (const auto& [id, title] : heldItems) {
                auto shown = after.find(id);
                if (shown == after.end() || shown->second != title) {
                    ++notShown;
                } else if (auto earlier = before.find(id);
                           earlier == before.end() || earlier->second != title) {
                    ++shownAnew;
                }
            }
            if (sealed != shownAnew || superseded != notShown) {
                violated("held count", "device " + std::to_string(d) + " says " +
                                           std::to_string(sealed) + " restored and " +
                                           std::to_string(superseded) + " superseded; it shows " +
                                           std::to_string(shownAnew) + " held changes anew and " +
                                           std::to_string(notShown) + " gave way to others");
            }
        }
        observe(d);
        // True even if no password opened anything: finish() then unlocks the devices again, which
        // does nothing on an open one.
        return true;
    }

    void signOut(int d) {
        if (!engine(d).signedIn()) {
            return;
        }
        // `known` and `reached` stay: a vault left on the device still has to hold what it showed,
        // and check() tests signed-out devices for that.
        engine(d).signOut();
        people_[d].account = -1;
        on(d).settle();
    }

    void signIn(int d, int account) {
        if (engine(d).signedIn()) {
            return;
        }
        const std::string code = hub_.code(login(account));
        std::optional<VaultError> error;
        bool finished = false;
        engine(d).signIn("", "", std::nullopt, code, [&](const std::optional<VaultError>& e) {
            error = e;
            finished = true;
        });
        drive(d, [&] { return finished; });
        if (!error) {
            people_[d].account = account;
        } else if (error->code() != Message::accountHasOtherVault) {
            violated("sign-in", error->message());
        }
    }

    void wipe(int d) {
        engine(d).wipe();
        on(d).settle();
        // This device no longer answers for what it lost by the wipe. Another device that showed
        // the same writes keeps them in its own `known` and still does.
        people_[d].known.clear();
        people_[d].reached.clear();
        if (int64_t held = engine(d).heldCount(); held != 0) {
            violated("held", "after a wipe device " + std::to_string(d) + " still holds " +
                                 std::to_string(held) + " changes");
        }
    }

    // A whole sync; the request numbered `at` meets `fate`, every other arrives.
    void sync(int d, Fate fate, uint32_t at) {
        engine(d).sync();
        on(d).settle();
        for (uint32_t n = 0; network_.waiting(d) > 0; ++n) {
            // A device that answers each reply with a new request would otherwise keep the run
            // from ending; the limit allows 201 requests.
            if (n > 200) {
                violated("hang", "device " + std::to_string(d) + " keeps sending requests");
            }
            const Fate now = n == at ? fate : Fate::arrives;
            deliver(d, now);
            // deliver() has restarted the device and observed it, and the sync under way ended
            // with the process.
            if (now == Fate::killedBefore || now == Fate::killedAfter) {
                return;
            }
        }
        observe(d);
    }

    void restart(int d) {
        on(d).restart();
        observe(d);
    }

    // The oldest waiting request of the device meets its fate.
    void deliver(int d, Fate fate) {
        Device& device = on(d);
        const http::Request request = network_.first(d);
        // Cuts off hubBase and the device number, leaving the path as a hub would see it: for
        // device 12 two characters go after hubBase.
        const std::string path =
            request.url.substr(std::string(hubBase).size() + std::to_string(d).size());
        http::Response reply;
        // Lost and killed requests differ for the hub only in whether it handles them here. After
        // a lost reply it holds a push that the device believes failed and may send again.
        if (fate == Fate::arrives || fate == Fate::lostAfter || fate == Fate::killedAfter) {
            reply = hub_.handle(request.method, path, request);
        }
        if (trace_) {
            std::cerr << "    d" << d << " " << request.method << " " << path << ": "
                      << fateName(fate) << " " << reply.status << "\n";
        }
        // Only a reply that gets to the device counts as having reached it; lost ones leave
        // `reached` alone even though the hub did answer.
        if (fate == Fate::arrives) {
            notePulled(d, request.method, path, reply);
        }
        // Sets this device's drift again just before it gets its answer.
        on(d);
        // A request without a reply is answered too, with a default Response, which is how the
        // device learns of the failure.
        network_.answer(d, fate == Fate::arrives ? reply : http::Response{});
        if (fate == Fate::killedBefore || fate == Fate::killedAfter) {
            // No settle() before the restart, so the device is not first run on to handle the
            // failed request.
            restart(d);
        } else {
            device.settle();
            observe(d);
        }
    }

    // The device's requests arrive until its next push, which is
    // acknowledged as stored and never stored.
    void swallow(int d) {
        // Requests ahead of the push, such as pulls, have to be answered properly or the device
        // might never come to push.
        auto isPush = [](const http::Request& request) {
            return request.method == "POST" &&
                   request.url.find(wire::syncRoute) != std::string::npos;
        };
        while (network_.waiting(d) > 0 && !isPush(network_.first(d))) {
            deliver(d, Fate::arrives);
        }
        if (network_.waiting(d) == 0) {
            return;
        }
        const http::Request request = network_.first(d);
        // Read with the hub's own reader, so the reply names exactly the items a hub would have
        // found in the body. hub_ is not called, and its records stay as they were.
        hub::PushBody pushed = hub::readPush(request.body.value_or("{}"), {});
        std::vector<PushResult> results;
        for (RemoteItem& item : pushed.items) {
            results.push_back({std::move(item.id), 1});
        }
        on(d);
        network_.answer(
            d, http::Response{true, 200, wire::encodePushReply(std::move(results)).dump()});
        on(d).settle();
        observe(d);
    }

    // Runs the device, letting its requests arrive, until `done` holds.
    void drive(int d, const std::function<bool()>& done) {
        // `done` is asked before waiting requests are looked at, so an operation that needs no
        // network ends without a delivery. Not done and nothing waiting means nothing is left that
        // could finish it.
        for (int n = 0;; ++n) {
            on(d).settle();
            if (done()) {
                return;
            }
            if (network_.waiting(d) == 0 || n > 200) {
                violated("hang", "device " + std::to_string(d) + " never finishes an operation");
            }
            deliver(d, Fate::arrives);
        }
    }

    // Turns an operation with a callback into a plain call. drive() returns only when the callback
    // has run, so the error returned is the final one; nothing means success.
    std::optional<VaultError> await(int d, const std::function<void(Engine::Done)>& operation) {
        std::optional<VaultError> error;
        bool finished = false;
        operation([&](const std::optional<VaultError>& e) {
            error = e;
            finished = true;
        });
        drive(d, [&] { return finished; });
        return error;
    }

    // The last state: everything arrives, every signed-in device syncs
    // twice, every vault opens, held changes are recovered, and every device
    // syncs twice more: what a device could only seal again once open (held
    // changes, records sent under a key it replaced) reaches the others.
    void finish() {
        // What is under way ends one device after the other (the steps
        // made every interleaving they wanted already).
        for (int d = 0; d < history_.devices; ++d) {
            for (int n = 0; network_.waiting(d) > 0; ++n) {
                if (n > 200) {
                    violated("hang", "device " + std::to_string(d) + " keeps sending requests");
                }
                deliver(d, Fate::arrives);
            }
        }
        // The order matters: syncing first brings each device the header it must be opened with,
        // unlocking makes held changes recoverable, and recovery makes new records that the next
        // syncs have to spread.
        syncEveryone();
        unlockEveryone();
        bool recovered = false;
        for (int d = 0; d < history_.devices; ++d) {
            // recover() stands on the left of the || so that it runs for each device; the other
            // way round, the first success would skip all the later ones.
            recovered = recover(d) || recovered;
            if (engine(d).hasVault() && !engine(d).locked() && engine(d).heldCount() != 0) {
                violated("held", "device " + std::to_string(d) + " still holds " +
                                     std::to_string(engine(d).heldCount()) +
                                     " changes after recovering with every old password");
            }
        }
        syncEveryone();
        // checkHeader() reports a signed-in device that is locked, so after recovery and the syncs
        // that follow it the devices are opened once more.
        if (recovered) {
            unlockEveryone();
        }
        check();
    }

    void syncEveryone() {
        // In round one device 0 syncs before device 1 has sent its changes; round two brings them
        // to device 0. One round would report differences that only come from the order.
        for (int round = 0; round < 2; ++round) {
            for (int d = 0; d < history_.devices; ++d) {
                if (!engine(d).signedIn()) {
                    continue;
                }
                sync(d, Fate::arrives, 0);
                if (trace_) {
                    std::cerr << "  finish: sync d" << d << "\n";
                    dumpAll();
                }
                // All requests arrived, so no cut connection can excuse an error state.
                if (engine(d).syncState() == SyncState::error) {
                    violated("sync", "device " + std::to_string(d) +
                                         " fails to sync: " + engine(d).syncError());
                }
            }
        }
    }

    void unlockEveryone() {
        for (int d = 0; d < history_.devices; ++d) {
            unlock(d);
        }
        // Unlocking syncs: let those end.
        for (int d = 0; d < history_.devices; ++d) {
            while (network_.waiting(d) > 0) {
                deliver(d, Fate::arrives);
            }
        }
    }

    void dumpAll() {
        for (int d = 0; d < history_.devices; ++d) {
            // Titles are opened by the model under any password it knows, so a locked device's
            // entries can be read too. An entry "abcdef" holding w7, changed at 1800000012345,
            // unsent and with seq 3, prints as "abcd=w7@12345*#3"; "?" stands for a title that no
            // key opens.
            const auto& vault = engine(d).vault();
            std::cerr << "      d" << d << (engine(d).locked() ? " locked" : "") << " header "
                      << (vault.header() ? vault.header()->salt.substr(0, 4) : "-") << " held "
                      << engine(d).heldCount() << ":";
            for (const Entry& entry : vault.stored().entries) {
                auto title = entry.deleted ? std::optional<std::string>("(deleted)")
                                           : open(entry.blob, entry.id + "|" + entry.coll);
                std::cerr << " " << entry.id.substr(0, 4) << "=" << title.value_or("?") << "@"
                          << entry.updated % 100000 << (entry.dirty ? "*" : "") << "#" << entry.seq;
            }
            std::cerr << "\n";
        }
    }

    // Checks.

    void check() {
        std::map<int, std::vector<int>> byAccount;
        for (int d = 0; d < history_.devices; ++d) {
            // Observed before the account is read, because observe() sets it to -1 for a device
            // that is no longer signed in.
            observe(d);
            if (people_[d].account >= 0) {
                byAccount[people_[d].account].push_back(d);
            }
            checkReached(d);
        }
        for (const auto& [account, members] : byAccount) {
            const std::optional<Meta> header = hub_.header(login(account));
            std::set<std::string> known;
            for (int d : members) {
                checkHeader(d, header);
                // Each member is compared with the first, so once this loop ends all views are
                // equal and the checks below need to look at the first member only.
                if (view(d) != view(members.front())) {
                    violated("converge", difference(members.front(), d));
                }
                // The union of what all members showed or made: an edit seen on one device must
                // survive on the account, not just on that device.
                known.insert(people_[d].known.begin(), people_[d].known.end());
            }
            checkNothingLost(members.front(), known);
            // Equal devices do not prove that the hub has everything: a write could sit on each of
            // them and be missing or unreadable there.
            if (header && view(members.front()) != hubView(account, *header)) {
                violated("hub", "the hub's items differ from those of device " +
                                    std::to_string(members.front()) +
                                    ": a device joining the account would not see them");
            }
        }
        for (int d = 0; d < history_.devices; ++d) {
            // A signed-out device shares with no one, so it answers for its own `known` alone.
            if (people_[d].account < 0 && engine(d).hasVault()) {
                checkNothingLost(d, people_[d].known);
            }
        }
    }

    void checkHeader(int d, const std::optional<Meta>& header) {
        const auto& local = engine(d).vault().header();
        // The salt identifies a header, so equal salts mean the same vault and the same master
        // password. An account without a header is fine so long as its devices hold none either.
        if (header.has_value() != local.has_value() || (header && header->salt != local->salt)) {
            violated("account vault", "device " + std::to_string(d) +
                                          (local ? " holds another vault than its account's"
                                                 : " holds no vault, its account has one"));
        }
        if (local && engine(d).locked()) {
            violated("account vault", "device " + std::to_string(d) + " stays locked");
        }
    }

    void checkReached(int d) {
        for (const auto& [id, title] : view(d)) {
            // Catches items that leaked in from another account or outlived a wipe: a title is
            // allowed only if the device made the write or pulled it since.
            if (!people_[d].reached.count(title)) {
                violated("foreign item", "device " + std::to_string(d) + " shows " + title +
                                             " (item " + id + "), which never reached it");
            }
        }
    }

    // Every write in `known` is still what device d shows, or was replaced.
    void checkNothingLost(int d, const std::set<std::string>& known) {
        const auto shown = view(d);
        // Separates an item that was deleted from one that vanished without a trace; only the
        // first can be explained by a deletion.
        std::set<std::string> tombstones;
        for (const Entry& entry : engine(d).vault().stored().entries) {
            if (entry.deleted) {
                tombstones.insert(entry.id);
            }
        }
        const std::optional<Meta>& header = engine(d).vault().header();
        for (const std::string& name : known) {
            const Write& write = writes_.at(name);
            if (write.item == "_meta") {
                // A device may hold a later header than the one named, but not an earlier one.
                // Without any header there is nothing to compare, and checkHeader() deals with
                // signed-in devices.
                if (header && header->salt != name && !replaces(header->salt, name)) {
                    violated("lost password change",
                             "the master password of " + name + " gave way to " + header->salt +
                                 ", not a later change, on device " + std::to_string(d));
                }
                continue;
            }
            auto found = std::find_if(shown.begin(), shown.end(),
                                      [&](const auto& item) { return item.first == write.item; });
            std::optional<std::string> problem;
            if (found != shown.end()) {
                // Suppose w2 and w3 were both made with w1 in view, at times 105 and 103. Showing
                // w2 accounts for all three: w1 is its ancestor, and w3 was made apart and is no
                // later. Showing w3 would report w2 as lost.
                if (found->second != name && !replaces(found->second, name)) {
                    problem = write.deleted ? "deleted, but " + found->second + " came back"
                                            : "replaced by " + found->second + ", not a later edit";
                }
            } else if (tombstones.count(write.item)) {
                if (!write.deleted && !deletedAfter(write.item, name)) {
                    problem = "deleted by no later deletion";
                }
            } else if (!write.deleted) {
                problem = "missing";
            }
            if (problem) {
                violated("lost edit", name + " of item " + write.item + " on device " +
                                          std::to_string(d) + ": " + *problem);
            }
        }
    }

    // Whether write `a` may stand in place of write `b` of the same item: it
    // was made with `b` (or a later one) in view, or elsewhere meanwhile and
    // no earlier.
    bool replaces(const std::string& a, const std::string& b) const {
        // Descent is asked before time, because clocks drift: an edit made with `b` in view
        // replaces it even if its device's clock ran behind and gave it an earlier time. By the
        // same rule an older write that came back is refused, however late its time.
        if (ancestor(b, a)) {
            return true;
        }
        if (ancestor(a, b)) {
            return false;
        }
        // Equal times let either write win; which one is the vault's choice, and the converge
        // check only asks that all devices choose alike.
        return writes_.at(a).time >= writes_.at(b).time;
    }

    // A tombstone does not say which deletion made it, so one deletion of the item that may
    // replace the write is enough.
    bool deletedAfter(const std::string& item, const std::string& name) const {
        for (const auto& [other, write] : writes_) {
            if (write.item == item && write.deleted && replaces(other, name)) {
                return true;
            }
        }
        return false;
    }

    bool ancestor(const std::string& a, const std::string& b) const {
        // With w5 following w2 and w2 following w1, ancestor("w1", "w5") looks at w2, then w1, and
        // is true. The walk starts at b's prev, so a write is not its own ancestor.
        for (std::string at = writes_.at(b).prev; !at.empty(); at = writes_.at(at).prev) {
            if (at == a) {
                return true;
            }
        }
        return false;
    }

    // Item id to title, as a device joining the account would show them.
    std::map<std::string, std::string> hubView(int account, const Meta& header) {
        std::map<std::string, std::string> shown;
        for (const char* coll : collections) {
            for (const RemoteItem& record : hub_.records(login(account), coll)) {
                if (record.deleted || record.id == "_meta") {
                    continue;
                }
                // Opened under the current header's key only, as that is all a joining device has.
                // A record still sealed under a replaced key is left out and so shows up as a
                // difference in check().
                if (auto title = open(record.blob, record.id + "|" + coll, header.salt)) {
                    shown[record.id] = *title;
                }
            }
        }
        return shown;
    }

    // The items a device shows are its entries as they open under its key,
    // once no sync is under way (whether the last one ended well or not).
    void checkView(int d) {
        const auto& header = engine(d).vault().header();
        if (!header || engine(d).locked() || engine(d).syncing()) {
            return;
        }
        std::map<std::string, std::string> opened;
        for (const Entry& entry : engine(d).vault().stored().entries) {
            // An id may have more than one entry; the first that opens counts, and one that fails
            // to open does not bar a later one.
            if (entry.deleted || opened.count(entry.id)) {
                continue;
            }
            if (auto title = open(entry.blob, entry.id + "|" + entry.coll, header->salt)) {
                opened[entry.id] = *title;
            }
        }
        // The comparison works both ways: it fails for an item shown without an entry that opens,
        // and for an entry that opens without being shown.
        if (opened != view(d)) {
            violated("stale view",
                     "device " + std::to_string(d) + " shows other items than its entries hold");
        }
    }

    std::string difference(int a, int b) {
        const auto first = view(a);
        const auto second = view(b);
        // Ids from both sides are gathered, so an item that only one device shows is found too.
        // The first difference in id order is the one reported.
        std::set<std::string> ids;
        for (const auto& [id, title] : first) {
            ids.insert(id);
        }
        for (const auto& [id, title] : second) {
            ids.insert(id);
        }
        for (const std::string& id : ids) {
            auto x = first.find(id);
            auto y = second.find(id);
            std::string left = x == first.end() ? "nothing" : x->second;
            std::string right = y == second.end() ? "nothing" : y->second;
            if (left != right) {
                return "item " + id + ": device " + std::to_string(a) + " shows " + left +
                       ", device " + std::to_string(b) + " shows " + right;
            }
        }
        return "?";
    }

    // The model's bookkeeping.

    std::string newWrite() { return "w" + std::to_string(++counter_); }
    // Shares its counter with newWrite(), so no number is used twice in a run: after w1 comes
    // "master password 2", then w3. Unique titles are what lets a title stand for its write.
    std::string newPassword() { return "master password " + std::to_string(++counter_); }

    std::string passwordOf(const std::string& salt) {
        auto found = passwords_.find(salt);
        if (found == passwords_.end()) {
            // Headers enter passwords_ when a step makes them, so an unknown salt means the device
            // holds a header that no step accounts for.
            violated("header", "a header no device made: " + salt);
        }
        return found->second;
    }

    static json item(const std::string& type, const std::string& name) {
        // The title carries the write's name through sealing, sync and merging; view() and open()
        // read it back from there.
        json made = {{"t", type}, {"title", name}};
        if (type == "login") {
            made["user"] = "someone";
            made["pass"] = "secret-" + name;
        } else if (type == "totp") {
            made["issuer"] = "Example";
            made["account"] = name;
            made["secret"] = "JBFHX9CSUMMI2IFV";
        } else {
            made["notes"] = "text of " + name;
        }
        return made;
    }

    std::string save(int d, const json& made) {
        try {
            std::string id = engine(d).save(made);
            on(d).settle();
            return id;
        } catch (const VaultError& error) {
            // A refused save is reported as a failed check with its own name, not as a crash.
            violated("save", error.message());
        }
    }

    const Entry& entryOf(int d, const std::string& id) {
        // Deleted entries are searched as well, so remove() can read the time of the deletion it
        // has just made.
        for (const Entry& entry : engine(d).vault().stored().entries) {
            if (entry.id == id) {
                return entry;
            }
        }
        violated("save", "no entry for " + id);
    }

    // A plain edit builds its item anew and must keep the type, or it would turn into a retype.
    std::string typeOf(int d, const std::string& id) {
        for (const auto& listed : engine(d).items()) {
            if (listed.id() == id) {
                return listed.field("t");
            }
        }
        return "login";
    }

    // Item id to title (the write it shows), as the device shows them.
    std::map<std::string, std::string> view(int d) {
        std::map<std::string, std::string> shown;
        for (const auto& listed : engine(d).items()) {
            shown[listed.id()] = listed.field("title");
        }
        return shown;
    }

    void observe(int d) {
        // Comes first, so that a wrong display is reported before its titles count as writes the
        // person has seen.
        checkView(d);
        Person& person = people_[d];
        if (!engine(d).signedIn()) {
            person.account = -1;  // signed out, by the person or by a token the hub refused
        }
        for (const auto& [id, title] : view(d)) {
            // Titles and salts that the model has not entered yet are passed over: a request may
            // be delivered while an operation is under way, before its step has noted the write.
            if (writes_.count(title)) {
                person.known.insert(title);
            }
        }
        if (const auto& header = engine(d).vault().header();
            header && writes_.count(header->salt)) {
            person.known.insert(header->salt);
        }
    }

    void noteOwn(int d, const std::string& name) {
        people_[d].known.insert(name);
        people_[d].reached.insert(name);
    }

    // The writes a pull reply brings to a device.
    void notePulled(int d, const std::string& method, const std::string& path,
                    const http::Response& reply) {
        const std::string prefix(wire::syncRoute);
        // Only pulls bring records; pushes use the same route but another method.
        if (method != "GET" || path.rfind(prefix, 0) != 0) {
            return;
        }
        // The collection is what stands between the route and the "?". Without a "?" the count
        // wraps to a huge value and substr() takes all the rest.
        const std::string coll = path.substr(prefix.size(), path.find('?') - prefix.size());
        const wire::PullPage page =
            wire::decodePullPage(json::parse(reply.body, nullptr, false), 0);
        for (const RemoteItem& record : page.items) {
            const std::string& id = record.id;
            const std::string& blob = record.blob;
            if (id == headerRecordId || blob.empty()) {
                continue;
            }
            // Opened under any known key, not just the device's current one: what it received
            // counts as reached even if it is locked or the record was sealed under another
            // header.
            if (auto title = open(blob, id + "|" + coll)) {
                people_[d].reached.insert(*title);
            }
        }
    }

    // The title inside a sealed item, under the key of `only` when given,
    // else under any key a person ever had.
    std::optional<std::string> open(const std::string& blob, const std::string& label,
                                    const std::optional<std::string>& only = std::nullopt) {
        for (const auto& [salt, password] : passwords_) {
            if (only && salt != *only) {
                continue;
            }
            // Deriving a key from a password is slow by design and the checks open each entry
            // again and again, so each key is derived once and kept.
            auto key = keys_.find(salt);
            if (key == keys_.end()) {
                auto saltBytes = base64Decode(salt);
                if (!saltBytes) {
                    continue;
                }
                key = keys_.emplace(salt, crypto::key(password, *saltBytes, crypto::iterations))
                          .first;
            }
            try {
                auto plain = crypto::open(blob, key->second, label);
                // A blob that opens but holds no JSON object with a text title counts as not
                // opened, and the next key is tried.
                json parsed = json::parse(plain.begin(), plain.end(), nullptr, false);
                if (parsed.is_object() && parsed.contains("title") && parsed["title"].is_string()) {
                    return parsed["title"].get<std::string>();
                }
            } catch (const std::exception&) {
            }
        }
        return std::nullopt;
    }

    // A reference: the history has to outlive the simulation, as it does in runHistory().
    const History& history_;
    TempFolder folder_;
    // Declared before devices_, which hold a reference to it: members are destroyed in reverse
    // order, so it outlives them.
    Network network_;
    SimHub hub_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<Person> people_;
    std::vector<int64_t> drift_;
    // By write name: "w7" for an item's content or deletion, the salt for a header. Entries are
    // not removed, not even by a wipe, so chains of prev stay whole.
    std::map<std::string, Write> writes_;
    std::map<std::string, std::string> passwords_;  // by header salt
    // By header salt as well. A kept key does not go stale, because a new password comes with a
    // new header and its own salt.
    std::map<std::string, SecureBytes> keys_;
    int counter_ = 0;
    bool trace_ = false;
};

}  // namespace

std::optional<Failure> runHistory(const History& history, const std::filesystem::path& base,
                                  bool trace) {
    // Puts the hooks back to the same start for each run, so that the run depends on the history
    // and its seed and not on what was run before.
    simhooks::reset(history.seed, 1'800'000'000'000);
    std::optional<Failure> failure;
    try {
        Simulation simulation(history, base, trace);
        // The inner handlers take what the steps throw while the simulation still stands; the
        // outer one takes what setting it up throws, such as a folder that cannot be made.
        try {
            simulation.run();
        } catch (const Violation& violation) {
            failure = violation.failure;
        } catch (const std::exception& error) {
            failure = Failure{"crash", error.what()};
        }
    } catch (const std::exception& error) {
        failure = Failure{"crash", error.what()};
    }
    return failure;
}

}  // namespace sim
