#pragma once

#include "common/Sha256.h"
#include "engine/transfer/TransferResult.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tsv {

// Where the bytes of one transfer go. A sink takes at most `limit` bytes: the byte that would
// pass it ends the transfer at once, so a server that sends without end costs no more memory or
// disk than the limit.
class TTransferSink {
public:
    explicit TTransferSink(std::int64_t limit) : limit_(limit) {}
    virtual ~TTransferSink() = default;
    TTransferSink(const TTransferSink&) = delete;
    TTransferSink& operator=(const TTransferSink&) = delete;

    // False when the bytes could not be kept or pass the limit; Error() then says why.
    bool Write(const char* data, std::size_t size);
    // The transfer failed: drop whatever was received.
    virtual void Discard() = 0;
    // The bytes come again from the first one (a server that sent the whole file instead of the
    // rest): what was kept so far goes. False, with Error(), when it cannot be dropped.
    bool Restart();
    std::int64_t Size() const { return size_; }
    const std::string& Error() const { return error_; }
    // The last Write failed because the bytes passed the limit.
    bool PassedLimit() const { return passedLimit_; }

protected:
    virtual bool Keep(const char* data, std::size_t size) = 0;
    // Drops the bytes kept so far; false with error_ set when it cannot.
    virtual bool Truncate() = 0;
    // Error() for bytes beyond `limit`.
    virtual std::string LimitError(std::int64_t limit) const = 0;

    std::int64_t size_ = 0;
    std::string error_;

private:
    std::int64_t limit_;
    bool passedLimit_ = false;
};

// Keeps the bytes in a caller's string (small server files: lists, version file).
class TMemorySink final : public TTransferSink {
public:
    TMemorySink(std::string& body, std::int64_t limit) : TTransferSink(limit), body_(body) {
        body_.clear();
    }
    void Discard() override;

private:
    bool Keep(const char* data, std::size_t size) override;
    bool Truncate() override;
    std::string LimitError(std::int64_t limit) const override;

    std::string& body_;
};

// A file made beforehand that the bytes go to straight (a staged copy beside its target): written
// from its start, or after the `Kept` bytes an earlier run wrote, and never renamed; `Finish` has
// its say on the whole file (its size and first bytes given) before it is closed.
// What a failed transfer left in it is the maker's to remove or keep.
struct TDirectTarget {
    platform::TUniqueFd Fd; // open for reading and writing
    std::function<bool(int fd, std::int64_t size, std::string_view head, std::string& error)>
        Finish;
    // Bytes already in the file (an earlier run's), and the validator of the reply they came
    // with: the transfer asks for the rest only. Bytes that cannot be read back are dropped.
    std::int64_t Kept = 0;
    std::string Validator;
    // Told the validator of a reply when its first bytes reach the file (HTTP).
    std::function<void(const std::string& validator)> Learned;
};

// Streams the bytes into a temporary sibling of `localPath` and moves it into place only when
// the transfer is complete, so the final name never holds half a file. Memory use does not
// grow with the file. With expectedSize >= 0 the file must have exactly that many bytes (the
// transfer stops at the first byte beyond); otherwise it may have up to `limit`. With an
// expected SHA-256 the bytes are hashed as they are written (a large file on a thread of its
// own, beside the transfer), and a file whose digest differs never takes the final name.
// Destroying an uncommitted sink removes the temporary file.
class TFileSink final : public TTransferSink {
public:
    // With `direct` the bytes go into that file instead, taken over from the caller
    // (`localPath` then only names the file in messages).
    TFileSink(std::string localPath, std::int64_t expectedSize, std::int64_t limit,
              const TSha256* expectedSha256 = nullptr, TDirectTarget* direct = nullptr);
    ~TFileSink() override;
    TFileSink(const TFileSink&) = delete;
    TFileSink& operator=(const TFileSink&) = delete;

    // Creates the temporary file; a failure is a TransferError naming the file. A direct
    // target's kept bytes are read back first (digest, first bytes), and Size() counts them.
    TTransferResult Open();
    // The direct target's wishes, once Open has taken it over; nullptr without one.
    const TDirectTarget* Direct() const { return direct_ ? &*direct_ : nullptr; }
    // Called when the first bytes of a body reach the file (again after Restart).
    std::function<void()> OnFirstBytes;
    void Discard() override;
    // Checks the size and the SHA-256 when one is expected, and renames the temporary file over
    // `localPath`, replacing a file of that name. On failure nothing is left behind.
    TTransferResult Commit();
    // The bytes arrived but are not the ones expected: another size (more bytes ended the
    // transfer at once, fewer showed at Commit) or another SHA-256.
    bool ContentMismatch() const { return mismatch_ || (expectedSize_ >= 0 && PassedLimit()); }

private:
    bool Keep(const char* data, std::size_t size) override;
    bool Truncate() override;
    std::string LimitError(std::int64_t limit) const override;
    void Remove();
    // The size and the SHA-256 against the expected ones; a mismatch removes the file.
    TTransferResult CheckContent();
    TTransferResult CommitDirect();
    // Takes the direct target's kept bytes as written; false when they cannot be read.
    bool ReadBackKept();

    std::string localPath_;
    std::int64_t expectedSize_;
    std::string tempPath_;
    platform::TUniqueFd file_;
    std::optional<TDirectTarget> direct_;
    bool opened_ = false;
    std::string head_; // the first bytes written, for Finish
    std::optional<TSha256> expectedSha256_;
    std::optional<TSha256Stream> hasher_;
    bool mismatch_ = false;
    bool announced_ = false; // OnFirstBytes was called for this body
    // Bytes whose writeback has been started.
    std::int64_t writtenBack_ = 0;
    static constexpr std::int64_t kWritebackStep = 8 * 1024 * 1024;
};

} // namespace tsv
