#pragma once

// What a hostile server or a neighbour does to an update tree or an installation, for the
// end-to-end tests.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tsv::test {

// Sets field `field` (0 Nazwa, 1 Data, 2 Rozmiar, 3 Gzip, 4 RozmiarGzip) of the entry `nazwa`
// in the published index file.
void EditIndexEntry(const std::filesystem::path& index, const std::string& nazwa, int field,
                    const std::string& value);

// Adds a line to the published index as it stands (names the maker's tool would refuse).
void AppendIndexLine(const std::filesystem::path& index, const std::string& line);

// Bytes of the regular files under `folder` (none when it is missing).
std::int64_t BytesUnder(const std::filesystem::path& folder);

// A folder in which no file can be created while the object lives: immutable when the process
// may set that (root on ext4 and the like), else without write permission. Locked() is false
// when neither can be had (root where the immutable flag is refused).
class LockedFolder {
public:
    explicit LockedFolder(std::filesystem::path folder);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool Locked() const { return locked_; }

private:
    std::filesystem::path folder_;
    bool immutable_ = false;
    bool locked_ = false;
};

} // namespace tsv::test
