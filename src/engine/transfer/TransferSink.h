#pragma once

#include "common/Sha256.h"
#include "engine/transfer/TransferResult.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tsv {

// Where the bytes of one transfer go.
class TTransferSink {
public:
    virtual ~TTransferSink() = default;
    // False when the bytes could not be kept; Error() then says why.
    virtual bool Write(const char* data, std::size_t size) = 0;
    // The transfer failed: drop whatever was received.
    virtual void Discard() = 0;
    std::int64_t Size() const { return size_; }
    const std::string& Error() const { return error_; }
    // The bytes arrived but are not the ones expected (size or SHA-256).
    bool ContentMismatch() const { return mismatch_; }

protected:
    std::int64_t size_ = 0;
    std::string error_;
    bool mismatch_ = false;
};

// Keeps the bytes in a caller's string (small server files: lists, version file).
class TMemorySink final : public TTransferSink {
public:
    explicit TMemorySink(std::string& body) : body_(body) { body_.clear(); }
    bool Write(const char* data, std::size_t size) override;
    void Discard() override;

private:
    std::string& body_;
};

// Streams the bytes into a temporary sibling of `localPath` and moves it into place only when
// the transfer is complete, so the final name never holds half a file. Memory use does not
// grow with the file. Destroying an uncommitted sink removes the temporary file. With an
// expected SHA-256 the bytes are hashed as they are written (a large file on a thread of its
// own, beside the transfer), and a file whose digest differs never takes the final name.
class TFileSink final : public TTransferSink {
public:
    explicit TFileSink(std::string localPath, const TSha256* expectedSha256 = nullptr);
    ~TFileSink() override;
    TFileSink(const TFileSink&) = delete;
    TFileSink& operator=(const TFileSink&) = delete;

    // Creates the temporary file; a failure is a TransferError naming the file.
    TTransferResult Open();
    bool Write(const char* data, std::size_t size) override;
    void Discard() override;
    // Checks the size (expectedSize < 0: any size) and the SHA-256 when one is expected, and
    // renames the temporary file over `localPath`, replacing a file of that name. On failure
    // nothing is left behind; a wrong size or digest is marked ContentMismatch.
    TTransferResult Commit(std::int64_t expectedSize);

private:
    void Remove();

    std::string localPath_;
    std::string tempPath_;
    platform::TUniqueFd file_;
    std::optional<TSha256> expectedSha256_;
    std::optional<TSha256Stream> hasher_;
};

} // namespace tsv
