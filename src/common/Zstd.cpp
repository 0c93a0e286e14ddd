/*
 * Thin wrappers over libzstd that hold every window to 2^20 bytes: the compressor sets windowLog
 * on its context, and each decompressor caps windowLogMax, so frames that need more are refused.
 * ZstdDecompress decodes a whole buffer and checks the exact size. TZstdStream decodes piece by
 * piece through one output buffer of ZSTD_DStreamOutSize bytes, passing each filled part to its
 * callback.
 */
#include "common/Zstd.h"

#include <new>
#include <zstd.h>

namespace tsv {
namespace {

// 1 MiB: a chunk at most, and what a frame of ours may make a reader keep.
constexpr int kWindowLog = 20;

struct TDecompressor {
    ZSTD_DCtx* Ctx = ZSTD_createDCtx();
    TDecompressor() {
        if (Ctx == nullptr ||
            ZSTD_isError(ZSTD_DCtx_setParameter(Ctx, ZSTD_d_windowLogMax, kWindowLog)))
            throw std::bad_alloc();
    }
    ~TDecompressor() { ZSTD_freeDCtx(Ctx); }
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;
};

} // namespace

std::size_t ZstdBound(std::size_t size) {
    return ZSTD_compressBound(size);
}

TZstdCompressor::TZstdCompressor(int level) {
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    // Either setParameter can reject an out-of-range level; the context is then freed and
    // std::bad_alloc is thrown, like an allocation failure.
    if (ctx == nullptr ||
        ZSTD_isError(ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, kWindowLog))) {
        ZSTD_freeCCtx(ctx);
        throw std::bad_alloc();
    }
    ctx_ = ctx;
}

TZstdCompressor::~TZstdCompressor() {
    ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(ctx_));
}

std::string TZstdCompressor::Compress(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t size = ZSTD_compress2(static_cast<ZSTD_CCtx*>(ctx_), out.data(), out.size(),
                                            data.data(), data.size());
    // A frame always has a header, so a size of 0 is treated as a failure too.
    if (size == 0 || ZSTD_isError(size))
        throw std::bad_alloc();
    out.resize(size);
    return out;
}

std::string ZstdCompress(std::string_view data, int level) {
    return TZstdCompressor(level).Compress(data);
}

std::optional<std::string> ZstdDecompress(std::string_view stored, std::size_t size) {
    TDecompressor d;
    // One byte of room beyond `size` tells a longer output from an exact one.
    std::string out(size + 1, '\0');
    // Example: for size 100, output of 101 bytes gives made = 101, so nullopt. Output of more than
    // 101 bytes does not fit and yields an error.
    const std::size_t made =
        ZSTD_decompressDCtx(d.Ctx, out.data(), out.size(), stored.data(), stored.size());
    if (ZSTD_isError(made) || made != size)
        return std::nullopt;
    out.resize(size);
    return out;
}

struct TZstdStream::TContext {
    TDecompressor Decompressor;
};

TZstdStream::TZstdStream(std::function<bool(std::string_view)> output)
    : context_(std::make_unique<TContext>()), output_(std::move(output)),
      buffer_(ZSTD_DStreamOutSize(), '\0') {}

TZstdStream::~TZstdStream() = default;

bool TZstdStream::Feed(std::string_view input) {
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    for (;;) {
        ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
        // ZSTD_decompressStream consumes input and fills out; its return value is 0 exactly when a
        // frame has just ended.
        const std::size_t left = ZSTD_decompressStream(context_->Decompressor.Ctx, &out, &in);
        if (ZSTD_isError(left))
            return false;
        // 0: a frame ended here.
        complete_ = left == 0;
        if (out.pos > 0 && !output_(std::string_view(buffer_.data(), out.pos)))
            return false;
        // A full buffer may leave more output waiting for the next call.
        if (in.pos == in.size && out.pos < out.size)
            return true;
    }
}

} // namespace tsv
