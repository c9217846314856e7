#pragma once
// MappedFile: a whole file mapped read-only into memory, for files far larger
// than memory that are read here and there (searches); unmapped when dropped.

#include <filesystem>
#include <string_view>

class MappedFile {
  public:
    // Throws std::system_error when the file cannot be opened or mapped. An
    // empty file maps to empty text.
    explicit MappedFile(const std::filesystem::path& file);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view text() const { return {data_, size_}; }
    // Starts reading the bytes [offset, offset + length) from the disk
    // without waiting for them (the mapping reads only what is touched).
    void willNeed(size_t offset, size_t length) const;

  private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};
