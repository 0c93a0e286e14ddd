#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tsv::server {

struct TByteRange {
    enum Kind {
        Whole,         // 200 with the whole file: no Range, one we ignore, or several ranges
        Part,          // 206 with bytes First..Last
        Unsatisfiable, // 416 with "Content-Range: bytes */<size>"
    } What = Whole;
    std::uint64_t First = 0;
    std::uint64_t Last = 0; // inclusive
};

// What to answer to `Range` for a file of `size` bytes. A header that is not "bytes=" or is
// malformed is ignored, as HTTP asks; a request for several ranges gets the whole file, which
// HTTP allows, rather than a multipart reply that few clients need.
TByteRange ResolveRange(std::optional<std::string_view> range, std::uint64_t size);

} // namespace tsv::server
