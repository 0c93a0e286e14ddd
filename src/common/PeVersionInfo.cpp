#include "common/PeVersionInfo.h"

#include "common/Encoding.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace tsv {
namespace {

constexpr std::uint32_t kRtVersion = 16;
constexpr std::size_t kMaxSections = 96;       // the PE loader's own limit
constexpr std::size_t kMaxDirEntries = 4096;   // far beyond any real resource directory
constexpr std::size_t kMaxVersionSize = 65535; // VS_VERSIONINFO's length is 16-bit

struct TSection {
    std::uint32_t VirtualAddress;
    std::uint32_t VirtualSize;
    std::uint32_t RawSize;
    std::uint32_t RawOffset;
};

// Maps relative virtual addresses to file offsets through the section table.
class TPeImage {
public:
    explicit TPeImage(TBinaryFile& file) : file_(file) {}

    bool Load(std::uint32_t& resourceRva) {
        const auto dos = file_.Read(0, 64);
        if (!dos || dos->compare(0, 2, "MZ") != 0)
            return false;
        const std::uint32_t peOffset = *TByteView(*dos).U32(0x3C);
        const auto coff = file_.Read(peOffset, 24);
        if (!coff || coff->compare(0, 4, std::string_view("PE\0\0", 4)) != 0)
            return false;
        const TByteView header(*coff);
        const std::uint16_t sectionCount = *header.U16(6);
        const std::uint16_t optionalSize = *header.U16(20);
        if (sectionCount == 0 || sectionCount > kMaxSections)
            return false;
        const auto optional = file_.Read(std::uint64_t{peOffset} + 24, optionalSize);
        if (!optional)
            return false;
        const TByteView opt(*optional);
        const auto magic = opt.U16(0);
        std::size_t dirCountAt = 0;
        if (magic == 0x10B)
            dirCountAt = 92; // PE32
        else if (magic == 0x20B)
            dirCountAt = 108; // PE32+
        else
            return false;
        const auto dirCount = opt.U32(dirCountAt);
        const auto rva = opt.U32(dirCountAt + 4 + 2 * 8); // data directory 2: resources
        if (!dirCount || *dirCount < 3 || !rva || *rva == 0)
            return false;
        resourceRva = *rva;

        const auto table =
            file_.Read(std::uint64_t{peOffset} + 24 + optionalSize, std::size_t{sectionCount} * 40);
        if (!table)
            return false;
        const TByteView t(*table);
        for (std::size_t i = 0; i < sectionCount; ++i) {
            const std::size_t at = i * 40;
            sections_.push_back(
                {*t.U32(at + 12), *t.U32(at + 8), *t.U32(at + 16), *t.U32(at + 20)});
        }
        return true;
    }

    // `count` bytes at `rva`, all inside one section's raw data.
    std::optional<std::string> ReadRva(std::uint64_t rva, std::size_t count) {
        for (const TSection& s : sections_) {
            const std::uint64_t span = std::max(s.VirtualSize, s.RawSize);
            if (rva < s.VirtualAddress || rva - s.VirtualAddress >= span)
                continue;
            const std::uint64_t inSection = rva - s.VirtualAddress;
            if (inSection > s.RawSize || count > s.RawSize - inSection)
                return std::nullopt;
            return file_.Read(std::uint64_t{s.RawOffset} + inSection, count);
        }
        return std::nullopt;
    }

private:
    TBinaryFile& file_;
    std::vector<TSection> sections_;
};

// Offset (from the resource root) of the entry's data or subdirectory, chosen by id or, when
// `id` is empty, the first entry. `wantDirectory` tells which kind the entry must point to.
std::optional<std::uint32_t> FindEntry(TPeImage& image, std::uint32_t root, std::uint32_t dir,
                                       std::optional<std::uint32_t> id, bool wantDirectory) {
    const auto header = image.ReadRva(std::uint64_t{root} + dir, 16);
    if (!header)
        return std::nullopt;
    const TByteView h(*header);
    const std::size_t named = *h.U16(12);
    const std::size_t ids = *h.U16(14);
    const std::size_t count = std::min(named + ids, kMaxDirEntries);
    const auto entries = image.ReadRva(std::uint64_t{root} + dir + 16, count * 8);
    if (!entries)
        return std::nullopt;
    const TByteView e(*entries);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t name = *e.U32(i * 8);
        const std::uint32_t target = *e.U32(i * 8 + 4);
        if (id && ((name & 0x80000000u) != 0 || name != *id))
            continue;
        const bool isDirectory = (target & 0x80000000u) != 0;
        if (isDirectory != wantDirectory)
            return std::nullopt;
        return target & 0x7FFFFFFFu;
    }
    return std::nullopt;
}

// The VS_VERSIONINFO bytes of the first RT_VERSION resource.
std::optional<std::string> VersionResource(TBinaryFile& file) {
    TPeImage image(file);
    std::uint32_t root = 0;
    if (!image.Load(root))
        return std::nullopt;
    const auto byType = FindEntry(image, root, 0, kRtVersion, true);
    const auto byName = byType ? FindEntry(image, root, *byType, std::nullopt, true) : std::nullopt;
    const auto leaf = byName ? FindEntry(image, root, *byName, std::nullopt, false) : std::nullopt;
    if (!leaf)
        return std::nullopt;
    const auto data = image.ReadRva(std::uint64_t{root} + *leaf, 16);
    if (!data)
        return std::nullopt;
    const TByteView d(*data);
    const std::uint32_t size = *d.U32(4);
    if (size == 0 || size > kMaxVersionSize)
        return std::nullopt;
    return image.ReadRva(*d.U32(0), size);
}

// One node of the version tree: wLength, wValueLength, wType, UTF-16 key, value, children;
// each part starts on a 4-byte boundary of the resource.
struct TBlock {
    std::string Key;            // UTF-8
    std::size_t ValueStart = 0; // offsets into the resource
    std::size_t ValueBytes = 0; // clipped to the block
    std::size_t ChildStart = 0;
    std::size_t End = 0;
};

std::size_t Align4(std::size_t pos) {
    return (pos + 3) & ~std::size_t{3};
}

std::optional<TBlock> ReadBlock(const TByteView& res, std::size_t pos, std::size_t limit) {
    const auto length = res.U16(pos);
    const auto valueLength = res.U16(pos + 2);
    const auto type = res.U16(pos + 4);
    if (pos > limit || !length || !valueLength || !type || *length < 6 || *length > limit - pos)
        return std::nullopt;
    TBlock b;
    b.End = pos + *length;
    std::size_t at = pos + 6;
    for (;; at += 2) {
        const auto unit = at + 2 <= b.End ? res.U16(at) : std::nullopt;
        if (!unit)
            return std::nullopt; // key without its terminating zero
        if (*unit == 0)
            break;
    }
    b.Key = Utf16ToUtf8(res.Bytes().substr(pos + 6, at - (pos + 6)));
    b.ValueStart = std::min(Align4(at + 2), b.End);
    // Text values count characters, binary ones bytes.
    const std::size_t declared = *type == 1 ? std::size_t{*valueLength} * 2 : *valueLength;
    b.ValueBytes = std::min(declared, b.End - b.ValueStart);
    b.ChildStart = std::min(Align4(b.ValueStart + declared), b.End);
    return b;
}

bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// The child of `parent` with the given key (compared without regard to ASCII case, as Windows
// does), or the first child when `key` is empty.
std::optional<TBlock> Child(const TByteView& res, const TBlock& parent, std::string_view key) {
    std::size_t pos = parent.ChildStart;
    while (pos + 6 <= parent.End) {
        auto child = ReadBlock(res, pos, parent.End);
        if (!child)
            return std::nullopt;
        if (key.empty() || SameKey(child->Key, key))
            return child;
        pos = Align4(child->End); // a block is at least 6 bytes long, so this always advances
    }
    return std::nullopt;
}

} // namespace

std::string ReadPeVersionString(TBinaryFile& file, const std::string& key) {
    const auto resource = VersionResource(file);
    if (!resource || key.empty())
        return {};
    const TByteView res(*resource);
    const auto root = ReadBlock(res, 0, res.Size());
    if (!root || root->Key != "VS_VERSION_INFO")
        return {};

    std::optional<TBlock> table;
    const auto strings = Child(res, *root, "StringFileInfo");
    if (!strings)
        return {};
    const auto vars = Child(res, *root, "VarFileInfo");
    const auto translation = vars ? Child(res, *vars, "Translation") : std::nullopt;
    if (translation && translation->ValueBytes >= 4) {
        char name[9];
        std::snprintf(name, sizeof name, "%04X%04X", *res.U16(translation->ValueStart),
                      *res.U16(translation->ValueStart + 2));
        table = Child(res, *strings, name);
    } else {
        table = Child(res, *strings, "");
    }
    const auto entry = table ? Child(res, *table, key) : std::nullopt;
    if (!entry)
        return {};

    // The text runs to its terminating zero; writers disagree on what wValueLength counts, so
    // the block's end is the only limit trusted.
    std::size_t end = entry->ValueStart;
    while (end + 2 <= entry->End && *res.U16(end) != 0)
        end += 2;
    return Utf16ToUtf8(res.Bytes().substr(entry->ValueStart, end - entry->ValueStart));
}

} // namespace tsv
