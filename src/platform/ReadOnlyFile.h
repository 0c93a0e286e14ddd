#pragma once

#include "platform/FileResult.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsv::platform {

// A regular file open for reading only, read in order or at offsets: the local copy that a
// changed file is rebuilt from. Something that is not a regular file (a FIFO, a device) is never
// opened far enough to block.
class TReadOnlyFile {
public:
    // root + `relative` ("/" separators), reached beneath `root` as TStagedBatch reaches its
    // targets: no folder on the way and not the file itself may be a link that leads out.
    TFileResult OpenBeneath(const std::string& root, std::string_view relative);
    TFileResult Open(const std::string& path);

    bool IsOpen() const { return fd_.Valid(); }
    std::int64_t Size() const { return size_; }
    // The next bytes, up to `capacity`: how many (0 at the end), or -1 when the read failed.
    std::int64_t Read(void* buffer, std::size_t capacity);
    // Exactly `size` bytes from `offset`; false when they cannot be read (the file shrank).
    bool ReadAt(void* buffer, std::size_t size, std::int64_t offset);

private:
    TFileResult Take(TUniqueFd fd, const std::string& path);

    TUniqueFd fd_;
    std::int64_t size_ = 0;
};

} // namespace tsv::platform
