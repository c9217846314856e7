#include "cli/language.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>

namespace {

constexpr const char* domain = "vault-cli";

// The locale the environment asks for messages, as gettext reads it.
std::string requestedLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            return value;
        }
    }
    return {};
}

}  // namespace

void useLocaleLanguage(const std::string& localeFolder) {
    if (!std::setlocale(LC_ALL, "")) {
        // The locale asked for is not installed (a fresh system often has
        // only C.UTF-8). Its language is still the user's choice: keep it for
        // the texts, with UTF-8 for their letters.
        std::setlocale(LC_ALL, "C.UTF-8");
        const std::string wanted = requestedLocale();
        const char* language = std::getenv("LANGUAGE");
        if ((!language || !*language) && !wanted.empty()) {
            setenv("LANGUAGE", wanted.substr(0, wanted.find_first_of("_.@")).c_str(), 1);
        }
    }
    bindtextdomain(domain, localeFolder.c_str());
    bind_textdomain_codeset(domain, "UTF-8");
    textdomain(domain);
}

const char* tr(const char* english) {
    return gettext(english);
}

const char* trn(const char* singular, const char* plural, unsigned long count) {
    return ngettext(singular, plural, count);
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string text;
    auto next = values.begin();
    for (size_t at = 0; at < pattern.size();) {
        const size_t slot = pattern.find("{}", at);
        if (slot == std::string_view::npos || next == values.end()) {
            text.append(pattern.substr(at));
            break;
        }
        text.append(pattern.substr(at, slot - at)).append(*next++);
        at = slot + 2;
    }
    return text;
}
