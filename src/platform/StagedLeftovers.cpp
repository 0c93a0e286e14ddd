// The staged copies a killed run leaves beside a module's files: found folder by folder
// beneath the module's root, one folder open at a time, never through a link. Those whose
// download a later run may go on with stay, with their records, when the caller says so.
#include "platform/Beneath.h"
#include "platform/FileReplace.h"

#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tsv::platform {
namespace {

constexpr std::size_t kRecordLimit = 4096;

// A record, or one that was being written when its run ended ("-new").
bool IsRecordName(std::string_view name) {
    if (name.ends_with("-new"))
        name.remove_suffix(4);
    return name.size() > kPartialRecordSuffix.size() && name.ends_with(kPartialRecordSuffix) &&
           IsStagedCopyName(name.substr(0, name.size() - kPartialRecordSuffix.size()));
}

// The text of a record in `dir`, and when it was last written; nothing when there is none.
std::optional<std::string> ReadRecord(int dir, const std::string& name, std::time_t& written) {
    const TUniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string text(kRecordLimit, '\0');
    const ssize_t n = ::read(fd.Get(), text.data(), text.size());
    if (n < 0)
        return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    written = st.st_mtim.tv_sec;
    return text;
}

// Decides on one staged copy in `dir`; true when it stays.
bool Decide(int dir, const std::string& folder, const std::string& name, const struct stat& st,
            const TKeepLeftover& keep) {
    if (!keep)
        return false;
    TStagedLeftover leftover;
    leftover.Folder = folder;
    leftover.Name = name;
    // ".<target>.tsv-XXXXXX"
    leftover.Target = name.substr(1, name.size() - 1 - 11);
    leftover.Size = st.st_size;
    std::time_t written = st.st_mtim.tv_sec;
    leftover.Record = ReadRecord(dir, name + std::string(kPartialRecordSuffix), written);
    leftover.AgeSeconds = static_cast<std::int64_t>(::time(nullptr) - written);
    return keep(leftover);
}

// Removes the leftovers in one folder and queues its subfolders.
int ClearFolder(int rootFd, const std::string& folder, std::deque<std::string>& pending,
                const TKeepLeftover& keep) {
    TUniqueFd fd = OpenBeneath(rootFd, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd.Valid())
        return 0;
    DIR* dir = ::fdopendir(fd.Get());
    if (dir == nullptr)
        return 0;
    const int dirFd = fd.Release(); // the stream owns it now
    std::vector<std::pair<std::string, struct stat>> copies;
    std::vector<std::string> records;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            pending.push_back(folder.empty() ? std::string(name)
                                             : folder + "/" + std::string(name));
        else if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && IsStagedCopyName(name))
            copies.emplace_back(name, st);
        else if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && IsRecordName(name))
            records.emplace_back(name);
    }
    int removed = 0;
    std::set<std::string> kept;
    for (const auto& [name, st] : copies) {
        if (Decide(dirFd, folder, name, st, keep))
            kept.insert(name);
        else if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
    }
    // A record goes with its copy, and one whose copy is gone is of no use.
    for (const std::string& record : records)
        if (record.ends_with("-new") ||
            !kept.contains(record.substr(0, record.size() - kPartialRecordSuffix.size())))
            ::unlinkat(dirFd, record.c_str(), 0);
    ::closedir(dir);
    return removed;
}

} // namespace

int RemoveStaleStagedCopies(const std::string& root, const TKeepLeftover& keep) {
    const TUniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.Valid())
        return 0;
    int removed = 0;
    std::deque<std::string> pending = {std::string()};
    while (!pending.empty()) {
        removed += ClearFolder(rootFd.Get(), pending.front(), pending, keep);
        pending.pop_front();
    }
    return removed;
}

} // namespace tsv::platform
