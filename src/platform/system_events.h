#pragma once
// Watches the desktop for the moments the vault must lock at once: the
// computer going to sleep (logind PrepareForSleep true), the screen saver or
// screen lock starting (ActiveChanged true from org.freedesktop.ScreenSaver
// or org.gnome.ScreenSaver), logind locking this session, and this session
// becoming inactive (another user switched in).
//
// Thread rules: create, use and destroy it on the main thread, with the main
// context as that thread's default context: the callback runs there, never
// after destruction. The bus connections are injected so tests can use a
// private bus; a missing bus simply means those events are not watched.

#include <functional>
#include <memory>

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

enum class SystemEvent { sleep, screenSaver, sessionLocked, sessionInactive };

class SystemEvents {
  public:
    using Callback = std::function<void(SystemEvent)>;

    // `system` carries logind, `session` the screen savers; either may be null.
    SystemEvents(GDBusConnection* system, GDBusConnection* session, Callback callback);
    ~SystemEvents();
    SystemEvents(const SystemEvents&) = delete;
    SystemEvents& operator=(const SystemEvents&) = delete;

    // Connects to the real system and session buses (those that are there).
    static std::unique_ptr<SystemEvents> connect(Callback callback);

    // True once this session's logind object is known and watched (the
    // session lock and activity need it; sleep and the screen savers do not).
    bool watchingSession() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
