/*
 * Sinks that receive a transfer's body: the base checks each block against the size bound, hands
 * it to Keep and keeps the count in size_; TMemorySink collects it in a string, TFileSink in a
 * file. A TFileSink is opened, written, then committed or discarded. It writes into a fresh
 * randomly named file beside the target and renames it into place only once size and SHA-256
 * match. For a direct target it writes into the descriptor it was given and passes the file to
 * that target's Finish. Its destructor removes an uncommitted temporary file.
 */
#include "engine/transfer/TransferSink.h"

#include "platform/Descriptor.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

namespace tsv {
namespace {

// What the maker of a direct target learns of the file's start (enough to tell a program).
constexpr std::size_t kHeadSize = 4;

std::string ErrnoText(int error) {
    return std::strerror(error);
}

std::string RandomSuffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += kChars[generator() % (sizeof(kChars) - 1)];
    return suffix;
}

} // namespace

// The bound is checked before any byte is kept, and an offending block is refused whole: with a
// limit of 100 and 90 bytes kept, a 20-byte block leaves the size at 90 and sets passedLimit_.
bool TTransferSink::Write(const char* data, std::size_t size) {
    if (size_ + static_cast<std::int64_t>(size) > limit_) {
        passedLimit_ = true;
        error_ = LimitError(limit_);
        return false;
    }
    return Keep(data, size);
}

// The error and the limit mark are cleared before truncating, so a failed Truncate leaves only its
// own error; size_ goes back to 0 only when truncation worked.
bool TTransferSink::Restart() {
    error_.clear();
    passedLimit_ = false;
    if (!Truncate())
        return false;
    size_ = 0;
    return true;
}

bool TMemorySink::Truncate() {
    body_.clear();
    return true;
}

bool TMemorySink::Keep(const char* data, std::size_t size) {
    body_.append(data, size);
    size_ += static_cast<std::int64_t>(size);
    return true;
}

std::string TMemorySink::LimitError(std::int64_t limit) const {
    return "Odpowiedź serwera przekracza " + std::to_string(limit) + " B";
}

// Unlike Restart, this leaves error_ and passedLimit_ as they are.
void TMemorySink::Discard() {
    body_.clear();
    size_ = 0;
}

// The bound is the expected size when one is given (0 or more), else the general limit; a direct
// target's descriptor is moved into file_ before the rest of the target moves into direct_.
TFileSink::TFileSink(std::string localPath, std::int64_t expectedSize, std::int64_t limit,
                     const TSha256* expectedSha256, TDirectTarget* direct)
    : TTransferSink(expectedSize >= 0 ? expectedSize : limit), localPath_(std::move(localPath)),
      expectedSize_(expectedSize) {
    if (expectedSha256 != nullptr)
        expectedSha256_ = *expectedSha256;
    if (direct != nullptr) {
        file_ = std::move(direct->Fd);
        direct_ = std::move(*direct);
    }
}

TFileSink::~TFileSink() {
    Remove();
}

// May be called again for a new attempt: the count, head and digest start over, and an ordinary
// sink removes its previous temporary file before making a new one.
TTransferResult TFileSink::Open() {
    if (!direct_)
        Remove();
    size_ = 0;
    writtenBack_ = 0;
    error_.clear();
    mismatch_ = false;
    head_.clear();
    if (expectedSha256_)
        hasher_.emplace(); // a fresh digest
    announced_ = false;
    if (direct_) {
        // Made beforehand; opened again, it starts over.
        const bool reopened = std::exchange(opened_, true);
        // On the first opening, a direct target with Kept bytes continues after them when they can
        // be read back; when they cannot, the file is emptied and the download starts from its
        // first byte.
        if (!reopened && direct_->Kept > 0 && ReadBackKept())
            return TTransferResult::Success();
        // A fresh direct file with nothing kept needs no truncation; any later opening, or a
        // failed read-back, truncates it to the start.
        const bool empty = !reopened && direct_->Kept == 0;
        direct_->Kept = 0;
        if (file_.Valid() && (empty || platform::TruncateToStart(file_.Get())))
            return TTransferResult::Success();
        return TTransferResult::Error("Nie można utworzyć pliku " + localPath_ + ": " +
                                          ErrnoText(file_.Valid() ? errno : EBADF),
                                      TCause::LocalFile);
    }
    // O_EXCL: never write into a file someone else made; try another name on a clash.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Up to eight names are tried, each the target path plus .part- and a random suffix, such
        // as file.bin.part-a1b2c3d4; only a name clash leads to another try, and any other error
        // stops at once.
        std::string candidate = localPath_ + ".part-" + RandomSuffix();
        file_ = platform::CreateNewFile(candidate, 0666);
        if (file_.Valid()) {
            tempPath_ = std::move(candidate);
            return TTransferResult::Success();
        }
        if (errno != EEXIST)
            break;
    }
    // After eight clashes errno is still EEXIST, so that becomes the reported reason.
    return TTransferResult::Error(
        "Nie można utworzyć pliku " + localPath_ + ": " + ErrnoText(errno), TCause::LocalFile);
}

std::string TFileSink::LimitError(std::int64_t limit) const {
    return "Nieprawidłowy rozmiar pliku " + localPath_ + ": ponad " + std::to_string(limit) + " B";
}

// Reads the kept bytes in 256 KiB blocks to rebuild the head and the digest, then seeks past them
// so that new bytes are appended; on any failure both are reset and size_ stays at the 0 that Open
// set.
bool TFileSink::ReadBackKept() {
    // The digest covers the whole file, the kept bytes too.
    std::string block(256 * 1024, '\0');
    bool read = true;
    for (std::int64_t at = 0; read && at < direct_->Kept;) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(direct_->Kept - at, static_cast<std::int64_t>(block.size())));
        read = platform::ReadAllAt(file_.Get(), at, block.data(), n);
        if (read && head_.size() < kHeadSize)
            head_.append(block.data(), std::min(n, kHeadSize - head_.size()));
        if (read && hasher_)
            hasher_->Update(block.data(), n);
        at += static_cast<std::int64_t>(n);
    }
    if (!read || !platform::SeekTo(file_.Get(), direct_->Kept)) {
        head_.clear();
        if (hasher_)
            hasher_.emplace();
        return false;
    }
    size_ = direct_->Kept;
    writtenBack_ = size_;
    return true;
}

bool TFileSink::Keep(const char* data, std::size_t size) {
    if (!file_.Valid())
        return false;
    // OnFirstBytes fires once per attempt, on the first block; Open and Truncate re-arm it.
    if (!std::exchange(announced_, true) && OnFirstBytes)
        OnFirstBytes();
    if (!platform::WriteAll(file_.Get(), data, size)) {
        error_ = "Nie można zapisać pliku " + localPath_ + ": " + ErrnoText(errno);
        return false;
    }
    // The head is gathered only for a direct target, whose Finish receives it.
    if (direct_ && head_.size() < kHeadSize)
        head_.append(data, std::min(size, kHeadSize - head_.size()));
    // Hashed while the block is still in the cache, in the pass that writes it.
    if (hasher_)
        hasher_->Update(data, size);
    size_ += static_cast<std::int64_t>(size);
    // A large file goes to the disk while it arrives, so the flush before the installed files are
    // replaced finds little of it left. Small files wait for that one flush, which writes them
    // together for less than a start per file costs.
    if (size_ - writtenBack_ >= kWritebackStep) {
        // Writeback covers the whole range not yet started: with blocks of 0.6 steps, the second
        // block leaves 1.2 steps unstarted, so all of that range is started and counting begins
        // again from there.
        platform::StartWriteback(file_.Get(), writtenBack_, size_ - writtenBack_);
        writtenBack_ = size_;
    }
    return true;
}

// Keeps the same descriptor and resets writeback, head, first-bytes mark and digest; Restart
// resets size_ once this returns true.
bool TFileSink::Truncate() {
    if (!file_.Valid() || !platform::TruncateToStart(file_.Get())) {
        error_ = "Nie można zapisać pliku " + localPath_ + ": " +
                 ErrnoText(file_.Valid() ? errno : EBADF);
        return false;
    }
    writtenBack_ = 0;
    head_.clear();
    announced_ = false;
    if (hasher_)
        hasher_.emplace(); // the digest starts over with the bytes
    return true;
}

// A direct target's file is only closed and stays on disk, since only tempPath_ is ever deleted.
void TFileSink::Discard() {
    Remove();
    size_ = 0;
}

TTransferResult TFileSink::Commit() {
    if (!file_.Valid())
        return TTransferResult::Error("Nie można zapisać pliku " + localPath_, TCause::LocalFile);
    // A file of at least one step gets writeback for its unstarted tail; smaller files are left
    // for the later flush.
    if (size_ >= kWritebackStep)
        platform::StartWriteback(file_.Get(), writtenBack_, size_ - writtenBack_);
    // A file made beforehand is checked while still open: its last touches need it.
    if (direct_)
        return CommitDirect();
    // errno is read straight after Close, so the message names the close failure.
    const bool closed = file_.Close();
    const int closeErrno = errno;
    if (!closed) {
        Remove();
        return TTransferResult::Error("Nie można zapisać pliku " + localPath_ + ": " +
                                          ErrnoText(closeErrno),
                                      TCause::LocalFile);
    }
    // The check comes after the close and before the rename, so a mismatching file is removed and
    // never reaches localPath_.
    if (TTransferResult checked = CheckContent(); !checked.Ok())
        return checked;
    std::error_code ec;
    // On failure the temporary file is removed and localPath_ is left as it was.
    std::filesystem::rename(tempPath_, localPath_, ec);
    if (ec) {
        Remove();
        return TTransferResult::Error("Nie można zapisać pliku " + localPath_ + ": " + ec.message(),
                                      TCause::LocalFile);
    }
    // Clearing tempPath_ keeps the destructor's Remove from deleting the committed file.
    tempPath_.clear();
    return TTransferResult::Success();
}

TTransferResult TFileSink::CommitDirect() {
    if (TTransferResult checked = CheckContent(); !checked.Ok())
        return checked;
    std::string error;
    // A failing Finish closes the descriptor through Remove but leaves the file itself, because a
    // direct target has no temporary path.
    if (direct_->Finish && !direct_->Finish(file_.Get(), size_, head_, error)) {
        Remove();
        return TTransferResult::Error("Nie można zapisać pliku " + localPath_ + ": " + error,
                                      TCause::LocalFile);
    }
    if (!file_.Close())
        return TTransferResult::Error(
            "Nie można zapisać pliku " + localPath_ + ": " + ErrnoText(errno), TCause::LocalFile);
    return TTransferResult::Success();
}

TTransferResult TFileSink::CheckContent() {
    // Size is compared first, and the digest only when the sizes agree: 99 bytes of an expected
    // 100 fail on size even when a hash was given.
    if (expectedSize_ >= 0 && size_ != expectedSize_) {
        Remove();
        mismatch_ = true;
        return TTransferResult::Error("Nieprawidłowy rozmiar pliku " + localPath_ + ": " +
                                      std::to_string(size_) + " B zamiast " +
                                      std::to_string(expectedSize_) + " B");
    }
    if (hasher_ && hasher_->Final() != *expectedSha256_) {
        Remove();
        mismatch_ = true;
        return TTransferResult::Error("Nieprawidłowa suma SHA-256 pliku " + localPath_);
    }
    return TTransferResult::Success();
}

// Calling it again deletes nothing more, since tempPath_ is then empty.
void TFileSink::Remove() {
    file_.Reset();
    if (!tempPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(tempPath_, ec);
        tempPath_.clear();
    }
}

} // namespace tsv
