#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// zstd frames (libzstd), as the chunk store of block-level updates holds them. Frames are made
// with a window of at most 1 MiB and only such frames are read, so a hostile frame cannot ask
// a reader for more memory than that.
namespace tsv {

// The most bytes a frame of `size` bytes of input can take.
std::size_t ZstdBound(std::size_t size);

// One frame of `data` at compression `level` (1..19). Throws std::bad_alloc when libzstd cannot
// work.
std::string ZstdCompress(std::string_view data, int level);

// ZstdCompress for many pieces: one context, set up once.
class TZstdCompressor {
public:
    explicit TZstdCompressor(int level);
    ~TZstdCompressor();
    TZstdCompressor(const TZstdCompressor&) = delete;
    TZstdCompressor& operator=(const TZstdCompressor&) = delete;

    std::string Compress(std::string_view data);

private:
    void* ctx_ = nullptr; // ZSTD_CCtx*, kept out of this header
};

// The frame(s) of `stored` decompressed, when they give exactly `size` bytes and nothing is
// left over; nullopt for anything else (a broken frame, another size, trailing bytes).
std::optional<std::string> ZstdDecompress(std::string_view stored, std::size_t size);

// Decompresses piece by piece what arrives in pieces, passing the output on in pieces: memory
// stays at the window and a buffer whatever the output's size.
class TZstdStream {
public:
    // `output` gets every piece of decompressed bytes in order; returning false stops.
    explicit TZstdStream(std::function<bool(std::string_view)> output);
    ~TZstdStream();
    TZstdStream(const TZstdStream&) = delete;
    TZstdStream& operator=(const TZstdStream&) = delete;

    // False when the input is broken or `output` stopped; nothing more may be fed then.
    bool Feed(std::string_view input);
    // True when the input ended with a whole frame.
    bool Complete() const { return complete_; }

private:
    struct TContext;
    std::unique_ptr<TContext> context_;
    std::function<bool(std::string_view)> output_;
    std::string buffer_;
    bool complete_ = false;
};

} // namespace tsv
