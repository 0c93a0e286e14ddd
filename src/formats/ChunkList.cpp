/*
 * Writes a chunk list as text and reads one back line by line. ChunkListText emits the header,
 * then one line per chunk in order. TChunkListReader::Feed gathers bytes in pending_ until a line
 * break, drops a trailing CR and hands the line to Line, which reads the first line as the header
 * and each later one as a chunk. Finish takes a last line that has no break and checks that the
 * chunk sizes add up to the file size; once failed_ is set it stays set. ParseChunkList feeds the
 * whole text at once and then finishes.
 */
#include "formats/ChunkList.h"

#include "common/Zstd.h"
#include "formats/Fields.h"

namespace tsv {
namespace {

constexpr std::string_view kMagic = "chunks";
constexpr std::string_view kVersion = "1";
// Longer than any valid line (the header is under 160 bytes).
constexpr std::size_t kMaxLine = 256;

} // namespace

std::string ChunkListText(const TChunkList& list) {
    std::string out;
    // Only a guess at the header's and each line's length; a wrong guess costs a reallocation,
    // nothing more.
    out.reserve(96 + list.Chunks.size() * 84);
    out.append(kMagic).append(";").append(kVersion);
    // The three 32-bit parameters are widened so that one loop formats them together with the
    // 64-bit file size.
    for (const std::uint64_t n :
         {std::uint64_t{list.Params.Min}, std::uint64_t{list.Params.Average},
          std::uint64_t{list.Params.Max}, list.FileSize})
        out.append(";").append(std::to_string(n));
    out.append(";").append(Sha256Hex(list.FileSha256)).append(kFormatLineEnd);
    for (const TChunkRef& chunk : list.Chunks)
        out.append(Sha256Hex(chunk.Sha256))
            .append(";")
            .append(std::to_string(chunk.Size))
            .append(";")
            .append(std::to_string(chunk.StoredSize))
            .append(kFormatLineEnd);
    return out;
}

bool TChunkListReader::Feed(std::string_view text) {
    while (!failed_ && !text.empty()) {
        const auto end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        // Checked before appending, so pending_ never grows past kMaxLine, even when one line
        // arrives over several Feed calls: 200 bytes pending plus a 60-byte piece makes 260 and
        // fails.
        if (pending_.size() + piece.size() > kMaxLine) {
            failed_ = true;
            break;
        }
        pending_.append(piece);
        // No line break in the rest: the partial line waits in pending_ for the next Feed or for
        // Finish.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
        std::string_view line = pending_;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        failed_ = !Line(line);
        pending_.clear();
    }
    return !failed_;
}

bool TChunkListReader::Line(std::string_view line) {
    const auto fields = SplitFields(line);
    if (!header_) {
        header_ = true;
        if (fields.size() != 7 || fields[0] != kMagic || fields[1] != kVersion)
            return false;
        const auto min = PlainUnsigned(fields[2]), average = PlainUnsigned(fields[3]),
                   max = PlainUnsigned(fields[4]), size = PlainUnsigned(fields[5]);
        const auto digest = ParseSha256Hex(fields[6]);
        // Bounded before they are cut to 32 bits, where a larger value could read as a valid one.
        if (!min || !average || !max || !size || !digest || *min > kMaxChunkSize ||
            *average > kMaxChunkSize || *max > kMaxChunkSize)
            return false;
        list_.Params = {static_cast<std::uint32_t>(*min), static_cast<std::uint32_t>(*average),
                        static_cast<std::uint32_t>(*max)};
        list_.FileSize = *size;
        list_.FileSha256 = *digest;
        return ValidChunkParams(list_.Params);
    }
    // Checked before the push, so the list never holds more than kMaxListChunks chunks.
    if (fields.size() != 3 || list_.Chunks.size() >= kMaxListChunks)
        return false;
    const auto digest = ParseSha256Hex(fields[0]);
    const auto size = PlainUnsigned(fields[1]), stored = PlainUnsigned(fields[2]);
    // With size at most Max, and so at most kMaxChunkSize, the cast to 32 bits below is exact.
    if (!digest || !size || !stored || *size == 0 || *size > list_.Params.Max || *stored == 0 ||
        *stored > ZstdBound(*size))
        return false;
    // At most 512 Ki chunks of at most 1 MiB each add up to 2^39, so total_ cannot wrap; checking
    // at each line stops a list as soon as it runs past the file size.
    total_ += *size;
    if (total_ > list_.FileSize)
        return false;
    list_.Chunks.push_back(
        {*digest, static_cast<std::uint32_t>(*size), static_cast<std::uint32_t>(*stored)});
    return true;
}

std::optional<TChunkList> TChunkListReader::Finish() {
    // A last line without its line break counts.
    if (!failed_ && !pending_.empty()) {
        std::string_view line = pending_;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        failed_ = !Line(line);
        pending_.clear();
    }
    // Empty input never sets header_ and gives nothing. A header alone with a file size of 0 gives
    // a list with no chunks.
    if (failed_ || !header_ || total_ != list_.FileSize)
        return std::nullopt;
    // Moves list_ out, so only the first Finish call gives the full list.
    return std::move(list_);
}

std::optional<TChunkList> ParseChunkList(std::string_view text) {
    TChunkListReader reader;
    if (!reader.Feed(text))
        return std::nullopt;
    return reader.Finish();
}

} // namespace tsv
