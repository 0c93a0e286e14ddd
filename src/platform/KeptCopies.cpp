// Staged copies whose download broke off, kept with a record beside them so that a later run can
// go on from their bytes instead of fetching the file again.
#include "platform/Beneath.h"
#include "platform/Descriptor.h"
#include "platform/FileReplace.h"
#include "platform/StagedBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv::platform {

void TStagedBatch::Offer(std::string relative, std::string copyName, std::string record) {
    offered_[std::move(relative)] = {std::move(copyName), std::move(record)};
}

TUniqueFd TStagedBatch::TakeOffered(std::string_view relative, int dir, std::string& name,
                                    TKeptCopy* kept) {
    // Only a caller that goes on from the bytes takes a copy over.
    const auto found = kept == nullptr ? offered_.end() : offered_.find(std::string(relative));
    if (found == offered_.end())
        return {};
    auto [copyName, record] = std::move(found->second);
    offered_.erase(found);
    TUniqueFd fd(::openat(dir, copyName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // Only a file of ours that nothing else names: its bytes become a module's file.
    if (fd.Valid() && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && st.st_nlink == 1 && st.st_size > 0) {
        name = std::move(copyName);
        *kept = {static_cast<std::int64_t>(st.st_size), std::move(record)};
        return fd;
    }
    fd.Reset();
    ::unlinkat(dir, copyName.c_str(), 0);
    ::unlinkat(dir, (copyName + std::string(kPartialRecordSuffix)).c_str(), 0);
    return {};
}

TFileResult TStagedBatch::Describe(std::size_t id, std::string_view record) {
    TStagedFile& file = files_.at(id);
    const std::string target =
        PathOf(file.Folder.empty() ? file.Name : file.Folder + "/" + file.Name);
    const TUniqueFd dir = OpenBeneath(rootFd_.Get(), file.Folder, O_PATH | O_DIRECTORY);
    if (!dir.Valid() || file.TempName.empty())
        return TFileResult::FromErrno(TFileFailure::Target, target, dir.Valid() ? ENOENT : errno);
    // Written whole under another name and renamed over the old record: a run killed meanwhile
    // leaves the old record or the new one, never half of one.
    const std::string name = file.TempName + std::string(kPartialRecordSuffix);
    const std::string temp = name + "-new";
    TUniqueFd out(::openat(dir.Get(), temp.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid() || !WriteAll(out.Get(), record.data(), record.size()) || !out.Close() ||
        ::renameat(dir.Get(), temp.c_str(), dir.Get(), name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dir.Get(), temp.c_str(), 0);
        return TFileResult::FromErrno(TFileFailure::Target, target, err);
    }
    file.Described = true;
    return TFileResult::Success();
}

void TStagedBatch::Keep(std::size_t id) noexcept {
    TStagedFile& file = files_.at(id);
    file.TempName.clear();
    file.Described = false;
}

void TStagedBatch::RemoveRecord(TStagedFile& file, int dir) noexcept {
    if (!file.Described || dir < 0)
        return;
    ::unlinkat(dir, (file.TempName + std::string(kPartialRecordSuffix)).c_str(), 0);
    file.Described = false;
}

} // namespace tsv::platform
