/*
 * Builds an Engine on this machine's services and turns the process environment into a map. The
 * queue, keychain, QR reader and worker are members declared before the engine, so they exist
 * before it is made and outlive it.
 */
#include "engine/linux_engine.h"

#include <unistd.h>

#include "platform/device_name.h"
#include "platform/paths.h"

extern char** environ;

std::map<std::string, std::string> LinuxEngine::processEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        // Splits at the first '=': "A=b=c" gives A the value "b=c". An entry without '=' is
        // skipped, and of two entries with one name the first stays.
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos) {
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return environment;
}

LinuxEngine::LinuxEngine(platform::Clipboard& clipboard,
                         std::map<std::string, std::string> environment) {
    engine_ = std::make_unique<Engine>(EngineServices{
        .queue = queue_,
        .keychain = keychain_,
        .clipboard = clipboard,
        .qrReader = qrReader_,
        .worker = worker_,
        .watchSystem =
            [](platform::SystemEvents::Callback callback) {
                return platform::SystemEvents::connect(std::move(callback));
            },
        .environment = std::move(environment),
        .dataHome = platform::dataHome(),
        .configHome = platform::configHome(),
        .resources = platform::resourcesFolder(),
        .deviceName = platform::deviceName(),
    });
}
