/*
 * SHA-256 over OpenSSL's EVP interface. TSha256Hasher owns one EVP context, and Final
 * re-initialises it so the hasher can be used again. TSha256Stream feeds that hasher directly
 * until more than 1 MiB has arrived. After that it starts a TWorker thread: Add copies the bytes
 * into 1 MiB blocks, Hand queues them, and the thread hashes them in order into the same hasher,
 * returning each emptied buffer to Spare for reuse. One mutex and one condition variable guard all
 * worker state, and Final must Drain before the hasher's own Final so that every byte is hashed
 * once, in order.
 */
#include "common/Sha256.h"

#include "common/Text.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <openssl/evp.h>
#include <system_error>
#include <thread>
#include <vector>

namespace tsv {

struct TSha256Hasher::TContext {
    EVP_MD_CTX* Ctx = nullptr;
    TContext() : Ctx(EVP_MD_CTX_new()) {
        // The context is freed here before throwing, because a destructor never runs for a
        // constructor that throws.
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
    // Re-initialising after the digest is taken is what lets the hasher start again from nothing;
    // the length check protects the fixed 32-byte array.
    if (EVP_DigestFinal_ex(context_->Ctx, digest.data(), &length) != 1 || length != digest.size() ||
        EVP_DigestInit_ex(context_->Ctx, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    return digest;
}

// The thread that hashes full blocks while the caller goes on receiving.
struct TSha256Stream::TWorker {
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    // Hand refuses a fifth waiting block, so at most four blocks sit in Full, besides the one the
    // thread is hashing and the one being filled.
    static constexpr std::size_t kWaiting = 4; // full blocks that may wait to be hashed

    explicit TWorker(TSha256Hasher& hasher) : Hasher(hasher), Thread([this] { Run(); }) {}
    // Run returns only once Full is empty, so join also waits for any blocks still queued.
    ~TWorker() {
        {
            std::lock_guard lock(Mutex);
            Done = true;
        }
        Changed.notify_all();
        Thread.join();
    }
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Example: 2.5 MiB into an empty Filling is taken as 1 MiB (handed over), 1 MiB (handed over),
    // then 0.5 MiB that stays in Filling.
    void Add(const char* data, std::size_t size) {
        while (size > 0) {
            // A fresh vector has no capacity when Spare had nothing to give, so the whole block is
            // reserved at once instead of growing piece by piece.
            if (Filling.capacity() == 0)
                Filling.reserve(kBlock);
            const std::size_t part = std::min(size, kBlock - Filling.size());
            Filling.insert(Filling.end(), data, data + part);
            data += part;
            size -= part;
            if (Filling.size() == kBlock)
                Hand();
        }
    }

    // Hands the block being filled to the thread, waiting while enough others wait already.
    void Hand() {
        std::unique_lock lock(Mutex);
        // Waiting also ends on Failure, since after a failure the thread has stopped and would
        // never empty Full.
        Changed.wait(lock, [this] { return Full.size() < kWaiting || Failure; });
        if (Failure)
            std::rethrow_exception(Failure);
        Full.push_back(std::move(Filling));
        // A hashed buffer from Spare keeps its 1 MiB capacity; clear below empties its old
        // content.
        Filling = Spare.empty() ? std::vector<char>() : std::move(Spare.back());
        if (!Spare.empty())
            Spare.pop_back();
        Filling.clear();
        Changed.notify_all();
    }

    // Waits until every block handed over is hashed, then hashes the rest itself.
    void Drain() {
        std::unique_lock lock(Mutex);
        // Busy covers the block the thread has taken but not finished, so an empty Full alone does
        // not mean everything is hashed.
        Changed.wait(lock, [this] { return Full.empty() && !Busy; });
        if (Failure)
            std::rethrow_exception(Failure);
        // The partly filled tail is hashed last, after all full blocks, which keeps the byte
        // order; the thread is idle while this runs.
        Hasher.Update(Filling.data(), Filling.size());
        Filling.clear();
    }

    void Run() {
        std::unique_lock lock(Mutex);
        for (;;) {
            Changed.wait(lock, [this] { return Done || !Full.empty(); });
            if (Full.empty())
                return;
            std::vector<char> block = std::move(Full.front());
            Full.pop_front();
            Busy = true;
            // The lock is released while hashing so that Add can keep filling and Hand can keep
            // queuing.
            lock.unlock();
            try {
                Hasher.Update(block.data(), block.size());
            } catch (...) {
                lock.lock();
                Failure = std::current_exception();
                // After a failure, queued blocks are dropped, and Hand and Drain rethrow the
                // failure.
                Full.clear();
                Busy = false;
                Changed.notify_all();
                return;
            }
            lock.lock();
            Busy = false;
            Spare.push_back(std::move(block));
            Changed.notify_all();
        }
    }

    TSha256Hasher& Hasher;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<std::vector<char>> Full;
    std::vector<std::vector<char>> Spare;
    std::vector<char> Filling;
    bool Busy = false;
    bool Done = false;
    std::exception_ptr Failure; // of the thread's hashing; rethrown to the caller
    std::thread Thread;         // last: it starts once the rest is ready
};

TSha256Stream::TSha256Stream() = default;

TSha256Stream::~TSha256Stream() = default;

void TSha256Stream::Update(const void* data, std::size_t size) {
    // Example: with 700 KiB already hashed in line, a 400 KiB piece makes 1100 KiB, which is over
    // 1024 KiB. The thread starts and takes this whole piece, after the bytes already in hasher_.
    if (!worker_ && !noThread_ && inLine_ + size > TWorker::kBlock) {
        try {
            // What was hashed in line stays in hasher_, which the thread goes on with.
            worker_ = std::make_unique<TWorker>(hasher_);
        } catch (const std::system_error&) {
            // std::thread reports a thread that cannot start as std::system_error; from then on,
            // every piece is hashed in line.
            noThread_ = true; // hashing in line is slower, not wrong
        }
    }
    if (worker_) {
        worker_->Add(static_cast<const char*>(data), size);
        return;
    }
    hasher_.Update(data, size);
    inLine_ += size;
}

TSha256 TSha256Stream::Final() {
    if (worker_) {
        // The worker is reset before hasher_ is used here, so its thread has joined and no longer
        // touches the hasher.
        worker_->Drain();
        worker_.reset();
    }
    return hasher_.Final();
}

TSha256 Sha256(std::string_view data) {
    TSha256Hasher hasher;
    hasher.Update(data.data(), data.size());
    return hasher.Final();
}

std::optional<TSha256> Sha256File(const std::string& path) {
    // "e": the descriptor is not inherited by a program started meanwhile.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"),
                                                               &std::fclose);
    if (!file)
        return std::nullopt;
    TSha256Hasher hasher;
    std::vector<char> block(1 << 16);
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
        hasher.Update(block.data(), n);
        // A short read means end of file or an error, and ferror tells them apart. A length that
        // is an exact multiple of 64 KiB costs one more read of 0 bytes, which Update skips.
        if (n < block.size())
            break;
    }
    if (std::ferror(file.get()))
        return std::nullopt;
    return hasher.Final();
}

std::string Sha256Hex(const TSha256& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        // Example: byte 0xA7 gives "a" then "7".
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

std::optional<TSha256> ParseSha256Hex(std::string_view text) {
    TSha256 digest{};
    if (text.size() != digest.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Example: "A7" gives 10 << 4 | 7 = 167 = 0xA7.
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

} // namespace tsv
