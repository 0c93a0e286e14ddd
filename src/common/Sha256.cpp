#include "common/Sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>

namespace tsv {

struct TSha256Hasher::TContext {
    EVP_MD_CTX* Ctx = nullptr;
    TContext() : Ctx(EVP_MD_CTX_new()) {
        if (Ctx == nullptr || EVP_DigestInit_ex(Ctx, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(Ctx);
            throw std::bad_alloc();
        }
    }
    ~TContext() { EVP_MD_CTX_free(Ctx); }
    TContext(const TContext&) = delete;
    TContext& operator=(const TContext&) = delete;
};

TSha256Hasher::TSha256Hasher() : context_(std::make_unique<TContext>()) {}

TSha256Hasher::~TSha256Hasher() = default;

void TSha256Hasher::Update(const void* data, std::size_t size) {
    // Only an allocation failure or a broken context makes EVP fail here.
    if (size > 0 && EVP_DigestUpdate(context_->Ctx, data, size) != 1)
        throw std::bad_alloc();
}

TSha256 TSha256Hasher::Final() {
    TSha256 digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->Ctx, digest.data(), &length) != 1 || length != digest.size() ||
        EVP_DigestInit_ex(context_->Ctx, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    return digest;
}

TSha256 Sha256(std::string_view data) {
    TSha256Hasher hasher;
    hasher.Update(data.data(), data.size());
    return hasher.Final();
}

std::optional<TSha256> Sha256File(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    TSha256Hasher hasher;
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        hasher.Update(block.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return hasher.Final();
}

std::string Sha256Hex(const TSha256& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

std::optional<TSha256> ParseSha256Hex(std::string_view text) {
    TSha256 digest{};
    if (text.size() != digest.size() * 2)
        return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

} // namespace tsv
