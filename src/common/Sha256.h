#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tsv {

using TSha256 = std::array<std::uint8_t, 32>;

// SHA-256 fed piece by piece (OpenSSL's EVP, which uses the CPU's SHA instructions), so that a
// download is hashed in the pass that writes it.
class TSha256Hasher {
public:
    TSha256Hasher();
    ~TSha256Hasher();
    TSha256Hasher(const TSha256Hasher&) = delete;
    TSha256Hasher& operator=(const TSha256Hasher&) = delete;

    void Update(const void* data, std::size_t size);
    // The digest of everything fed so far; the hasher then starts again from nothing.
    TSha256 Final();

private:
    struct TContext;
    std::unique_ptr<TContext> context_;
};

// The SHA-256 of a stream such as a download, fed as its blocks go by. Once the stream passes
// 1 MiB the hashing moves to a thread of its own, overlapping with receiving and writing the
// rest: Update then copies the bytes into blocks that the thread hashes, and waits only while a
// few blocks (a few MiB) are still unhashed, so memory stays bounded. A short stream, or one for
// which no thread can be started, is hashed in line.
class TSha256Stream {
public:
    TSha256Stream();
    ~TSha256Stream();
    TSha256Stream(const TSha256Stream&) = delete;
    TSha256Stream& operator=(const TSha256Stream&) = delete;

    void Update(const void* data, std::size_t size);
    // The digest of everything fed; call once, after the last Update.
    TSha256 Final();

private:
    struct TWorker;
    TSha256Hasher hasher_;
    std::unique_ptr<TWorker> worker_;
    std::size_t inLine_ = 0; // bytes hashed in line so far
    bool noThread_ = false;
};

TSha256 Sha256(std::string_view data);
// The digest of a file's content, read in blocks; nullopt when it cannot be read.
std::optional<TSha256> Sha256File(const std::string& path);

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(const TSha256& digest);
// Exactly 64 hexadecimal digits (either case); nullopt for anything else.
std::optional<TSha256> ParseSha256Hex(std::string_view text);

} // namespace tsv
