/*
 * Helpers for end-to-end tests that rewrite a published index file, total the bytes of a tree and
 * stop new files from being made in a folder. EditIndexEntry reads the whole index, splits only
 * the lines that begin with the entry name and a semicolon, replaces one field and writes every
 * line back with CRLF endings; AppendIndexLine adds a raw line unchecked. LockedFolder uses the
 * immutable attribute when running as root and mode 0555 otherwise, and its destructor undoes
 * whichever of the two took effect.
 */
#include "TreeEdits.h"

#include "support/TempFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tsv::test {

namespace fs = std::filesystem;

void EditIndexEntry(const fs::path& index, const std::string& nazwa, int field,
                    const std::string& value) {
    std::istringstream in(ReadFile(index));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The semicolon in the prefix keeps a name such as "a" from matching "ab;..."; if several
        // lines share the name, each of them is edited.
        if (line.starts_with(nazwa + ";")) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (std::size_t semi; (semi = line.find(';', start)) != std::string::npos;
                 start = semi + 1)
                fields.push_back(line.substr(start, semi - start));
            // The text after the last semicolon is a field too, so "a;b;c" gives three fields and
            // a line without semicolons gives one.
            fields.push_back(line.substr(start));
            // at() throws std::out_of_range when `field` is past the last field; a negative
            // `field` becomes a huge size_t and also throws.
            fields.at(static_cast<std::size_t>(field)) = value;
            line.clear();
            for (std::size_t i = 0; i < fields.size(); ++i)
                line += (i ? ";" : "") + fields[i];
        }
        // Lines that are not edited are also written back with CRLF, including a last line that
        // had no line break.
        out += line + "\r\n";
    }
    WriteFile(index, out);
}

void AppendIndexLine(const fs::path& index, const std::string& line) {
    // The new line is written straight after the existing bytes, so it starts a line of its own
    // only when the file already ends with a line break.
    WriteFile(index, ReadFile(index) + line + "\r\n");
}

std::int64_t BytesUnder(const fs::path& folder) {
    std::int64_t total = 0;
    std::error_code ec;
    // With the error_code form, a missing folder ends the loop at once and 0 is returned; an error
    // part way through returns the bytes counted so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file() && !it->is_symlink())
            total += static_cast<std::int64_t>(it->file_size());
    return total;
}

namespace {

// Returns true only when both the read and the write of the attribute flags succeed; the
// descriptor is closed either way.
bool SetImmutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the immutable bit changes, so the folder's other attribute flags stay as they were
    // read.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

} // namespace

LockedFolder::LockedFolder(fs::path folder) : folder_(std::move(folder)) {
    // Root is not stopped by permission bits, so for root only the immutable attribute keeps new
    // files out.
    if (::geteuid() == 0) {
        immutable_ = SetImmutable(folder_, true);
        // When root cannot set the flag there is no fallback to chmod, so Locked() reports false.
        locked_ = immutable_;
        return;
    }
    // Mode 0555 removes write permission for everyone, including the owner, so no entry can be
    // created in the folder.
    locked_ = ::chmod(folder_.c_str(), 0555) == 0;
}

// Write permission comes back as 0755 rather than as the folder's earlier mode.
LockedFolder::~LockedFolder() {
    // The test's folder must be removable afterwards.
    if (immutable_)
        SetImmutable(folder_, false);
    else if (locked_)
        ::chmod(folder_.c_str(), 0755);
}

} // namespace tsv::test
