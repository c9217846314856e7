#include "health/password_keys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <new>
#include <string>

#include "format/unicode.h"

namespace health {

namespace {

// The shortest letters-only core that still says which password it came from.
constexpr size_t shortestCore = 4;
// Below this length one changed character makes a different password.
constexpr size_t shortestEdited = 6;

const std::array<uint8_t, 16>& salt() {
    static const std::array<uint8_t, 16> value = [] {
        std::array<uint8_t, 16> bytes{};
        RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }();
    return value;
}

// A digest context that has taken in the salt, copied into a working
// context for each key: most keys are short, so setting up a context for
// each would dominate. One lives for the keys of one call, on its caller's
// stack, so no thread or process end has contexts left to free.
class SaltedDigests {
  public:
    SaltedDigests() {
        if (!salted_ || !working_ || !EVP_DigestInit_ex(salted_, EVP_sha256(), nullptr) ||
            !EVP_DigestUpdate(salted_, salt().data(), salt().size())) {
            free();
            throw std::bad_alloc();
        }
    }
    ~SaltedDigests() { free(); }
    SaltedDigests(const SaltedDigests&) = delete;
    SaltedDigests& operator=(const SaltedDigests&) = delete;

    // `tag` keeps the kinds of keys apart: a core never equals an edited password.
    Digest of(char tag, std::string_view text) {
        unsigned char full[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_MD_CTX_copy_ex(working_, salted_);
        EVP_DigestUpdate(working_, &tag, 1);
        EVP_DigestUpdate(working_, text.data(), text.size());
        EVP_DigestFinal_ex(working_, full, &size);
        Digest digest;
        std::memcpy(digest.data(), full, digest.size());
        OPENSSL_cleanse(full, sizeof full);
        return digest;
    }

  private:
    void free() {
        EVP_MD_CTX_free(working_);
        EVP_MD_CTX_free(salted_);
        working_ = salted_ = nullptr;
    }

    EVP_MD_CTX* salted_ = EVP_MD_CTX_new();
    EVP_MD_CTX* working_ = EVP_MD_CTX_new();
};

// Start of each UTF-8 character, and the end.
std::vector<size_t> characterStarts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    starts.push_back(text.size());
    return starts;
}

// ASCII digits and symbols; letters of every script stay part of the core.
bool isEndFiller(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

std::string_view coreOf(std::string_view lower) {
    size_t first = 0, last = lower.size();
    while (first < last && isEndFiller(lower[first])) {
        ++first;
    }
    while (last > first && isEndFiller(lower[last - 1])) {
        --last;
    }
    return lower.substr(first, last - first);
}

class WipedText {
  public:
    explicit WipedText(std::string text) : text_(std::move(text)) {}
    ~WipedText() { OPENSSL_cleanse(text_.data(), text_.size()); }
    std::string& text() { return text_; }

  private:
    std::string text_;
};

}  // namespace

Digest exactKey(std::string_view password) {
    return SaltedDigests().of('=', password);
}

std::vector<Digest> variantKeys(std::string_view password) {
    std::vector<Digest> keys;
    SaltedDigests digests;
    WipedText lower(unicode::lowercase(password));
    std::string_view core = coreOf(lower.text());
    if (characterStarts(core).size() - 1 >= shortestCore) {
        keys.push_back(digests.of('c', core));
    }
    std::vector<size_t> starts = characterStarts(lower.text());
    size_t length = starts.size() - 1;
    if (length >= shortestEdited) {
        // Any two texts one edit apart share a text with one character
        // taken out (or one is the other with one taken out).
        keys.push_back(digests.of('e', lower.text()));
        WipedText shorter(std::string{});
        for (size_t i = 0; i < length; ++i) {
            shorter.text().assign(lower.text(), 0, starts[i]);
            shorter.text().append(lower.text(), starts[i + 1]);
            keys.push_back(digests.of('e', shorter.text()));
        }
    }
    return keys;
}

}  // namespace health
