#pragma once
// BreachList: how often a password was seen in known breaches, from a list
// downloaded beforehand, so that no password or hash ever leaves the machine.
// The list is either one text file of "SHA1HEX:COUNT" lines sorted by hash
// (tens of gigabytes: it is mapped, never read whole), or a folder of range
// files, each named by the first 5 hex digits of its hashes ("ABCDE" or
// "ABCDE.txt") and holding "REST35HEX:COUNT" lines sorted by hash. Both are
// searched in place; letter case of the hex digits does not matter, "\r\n"
// line ends are fine.
//
// A list that is not in memory costs a disk read for each page a search
// touches, so many look-ups go together (`seenHashes`): they are made in
// rounds, each round asks for the pages of every look-up's next probe at once
// (one wait for the disk a round rather than one a probe), and the probes are
// placed by interpolation, as hashes are spread evenly, so that a look-up
// touches one or two pages where bisection touches twenty.
//
// Thread rules: immutable once open; `seen` may run on several threads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MappedFile;

class BreachList {
  public:
    // Throws std::system_error when `source` is neither a readable file nor a folder.
    explicit BreachList(std::filesystem::path source);
    ~BreachList();
    BreachList(const BreachList&) = delete;
    BreachList& operator=(const BreachList&) = delete;

    const std::filesystem::path& source() const { return source_; }

    // How many times the password was seen; 0 when it is not listed, or its
    // range file is missing or unreadable.
    uint64_t seen(std::string_view password) const;
    // The same for a SHA-1 already written as 40 upper-case hex digits.
    uint64_t seenHash(std::string_view hexDigest) const;
    // `seenHash` for each, in their order; far fewer waits for the disk than
    // one look-up after another.
    std::vector<uint64_t> seenHashes(const std::vector<std::string>& hexDigests) const;

  private:
    std::filesystem::path source_;
    // The whole list, or none for a folder of range files.
    std::unique_ptr<MappedFile> file_;
};

namespace breach {

// Asks for the bytes [offset, offset + length) of the text to be read in,
// without waiting for them.
using Prefetch = std::function<void(size_t offset, size_t length)>;

// The count on the line whose hash field (before ':') equals `key` in a
// text of lines sorted by that field, ignoring letter case; 0 when absent.
uint64_t findCount(std::string_view sortedLines, std::string_view key);
// `findCount` for each key, in their order, asking `prefetch` (when given)
// for the bytes of each round's probes before reading them.
std::vector<uint64_t> findCounts(std::string_view sortedLines,
                                 const std::vector<std::string_view>& keys,
                                 const Prefetch& prefetch = {});

// SHA-1 of the password as 40 upper-case hex digits.
std::string sha1Hex(std::string_view password);

}  // namespace breach
