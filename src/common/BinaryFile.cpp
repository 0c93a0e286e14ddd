/*
 * Opens a file once, takes its length by seeking to the end, and serves bounds-checked reads at
 * any offset and in any order.
 */
#include "common/BinaryFile.h"

namespace tsv {

TBinaryFile::TBinaryFile(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_)
        return;
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    if (!in_ || end < 0)
        return;
    size_ = static_cast<std::uint64_t>(end);
    open_ = true;
}

std::optional<std::string> TBinaryFile::Read(std::uint64_t offset, std::size_t count) {
    // Compared as count > size_ - offset so that a huge offset plus count cannot wrap around.
    if (!open_ || offset > size_ || count > size_ - offset)
        return std::nullopt;
    std::string bytes(count, '\0');
    // Clears the eof or fail state left by an earlier short read; otherwise seekg and read would
    // do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(bytes.data(), static_cast<std::streamsize>(count));
    if (in_.gcount() != static_cast<std::streamsize>(count))
        return std::nullopt;
    return bytes;
}

} // namespace tsv
