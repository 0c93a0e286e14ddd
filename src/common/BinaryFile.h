#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace tsv {

// Reads pieces of a file that comes from anywhere: every read is checked against the file's
// size, so a truncated or hostile file yields "nothing" instead of reading past its end.
class TBinaryFile {
public:
    explicit TBinaryFile(const std::string& path);

    bool IsOpen() const { return open_; }
    std::uint64_t Size() const { return size_; }
    // Exactly `count` bytes at `offset`; nothing when the file holds fewer.
    std::optional<std::string> Read(std::uint64_t offset, std::size_t count);

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
    bool open_ = false;
};

// Little- or big-endian integers from a byte buffer; out-of-range reads give nothing.
class TByteView {
public:
    explicit TByteView(std::string_view bytes, bool bigEndian = false)
        : bytes_(bytes), bigEndian_(bigEndian) {}

    std::size_t Size() const { return bytes_.size(); }
    std::string_view Bytes() const { return bytes_; }
    bool Has(std::size_t pos, std::size_t count) const {
        return pos <= bytes_.size() && count <= bytes_.size() - pos;
    }
    std::optional<std::uint16_t> U16(std::size_t pos) const {
        const auto v = Unsigned(pos, 2);
        return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
    }
    std::optional<std::uint32_t> U32(std::size_t pos) const {
        const auto v = Unsigned(pos, 4);
        return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
    }
    std::optional<std::uint64_t> U64(std::size_t pos) const { return Unsigned(pos, 8); }

private:
    std::optional<std::uint64_t> Unsigned(std::size_t pos, std::size_t width) const {
        if (!Has(pos, width))
            return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const auto byte =
                static_cast<unsigned char>(bytes_[pos + (bigEndian_ ? i : width - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }

    std::string_view bytes_;
    bool bigEndian_;
};

} // namespace tsv
