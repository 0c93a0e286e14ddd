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

TSha256 Sha256(std::string_view data);
// The digest of a file's content, read in blocks; nullopt when it cannot be read.
std::optional<TSha256> Sha256File(const std::string& path);

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(const TSha256& digest);
// Exactly 64 hexadecimal digits (either case); nullopt for anything else.
std::optional<TSha256> ParseSha256Hex(std::string_view text);

} // namespace tsv
