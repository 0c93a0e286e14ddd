#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tsv::platform {

// Bytes copied so far, after each block.
using TCopyProgress = std::function<void(std::int64_t copied)>;
// Last touches on the finished copy (its time, say) before it replaces the target. Returns false
// with a message to give the copy up; the target then stays as it was.
using TCopyFinish = std::function<bool(const std::string& tempPath, std::string& error)>;

// Copies `source` over `target` so that no reader ever sees half a file: the bytes go to a
// temporary sibling of the target, which is flushed and then renamed over it (a program that
// maps the old file keeps the old one). A replaced file keeps its mode (and owner, where the
// process may set it); a new one gets 0644, or 0755 when it starts as an executable does (an
// ELF header or "#!"). Copying a file onto itself fails and leaves it untouched. On failure
// returns false with a message naming the file; nothing is left behind.
bool ReplaceFileWithCopy(const std::string& source, const std::string& target,
                         const TCopyProgress& progress, const TCopyFinish& finish,
                         std::string& error);

} // namespace tsv::platform
