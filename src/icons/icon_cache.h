#pragma once
// The icon cache on disk, one pair of files per domain D in one folder:
// D.icon holds an icon's bytes for good, and an empty D.none records that every
// source failed, suppressing downloads for a week after its modification time.
//
// Nothing here throws; failures read as a miss and writes that fail are dropped.
// Files are replaced whole (platform::writeFileAtomically), so a run reading a
// domain never sees another run's half-written icon.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace favicons {

class IconCache {
  public:
    static constexpr std::chrono::seconds missingLifetime{604800};

    explicit IconCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Creates the folder and any missing parents, private to the user (0700).
    void prepare() const;

    // The bytes of D.icon, when it can be read.
    std::optional<std::string> icon(const std::string& domain) const;
    // True while D.none is younger than a week (or dated in the future).
    bool recentlyMissing(const std::string& domain) const;

    void storeIcon(const std::string& domain, std::string_view bytes) const;
    void storeMissing(const std::string& domain) const;

  private:
    void replace(const std::filesystem::path& target, std::string_view bytes) const;

    std::filesystem::path folder_;
};

}  // namespace favicons
