/*
 * Looks up a string in an ELF file's note sections. ReadLayout checks the ELF identification and
 * locates the section header table. ReadElfVersionString walks every section header through
 * ReadSectionHeader and reads each note section of bounded size. FindInNotes steps through that
 * section's note records until the owner and type match, and ValueOf then searches that descriptor
 * for the key. Every read goes through TBinaryFile and TByteView, so a bad offset or size ends the
 * search with nothing instead of reading outside the data.
 */
#include "common/ElfVersionNote.h"

#include <optional>
#include <string_view>

namespace tsv {
namespace {

// SHT_NOTE, the ELF section type of note sections.
constexpr std::uint32_t kShtNote = 7;
constexpr std::uint32_t kVersionNoteType = 1;
constexpr std::string_view kOwner("Tessivane\0", 10);
// Caps a count taken from section 0, so a header cannot make the loop read millions of entries.
constexpr std::uint64_t kMaxSections = 65536;
constexpr std::uint64_t kMaxNoteSection = 1 << 20; // version notes are tiny; skip giants

struct TElfLayout {
    bool Is64 = false;
    bool BigEndian = false;
    std::uint64_t SectionTable = 0;
    std::uint64_t SectionCount = 0;
    std::uint16_t SectionEntrySize = 0;
};

struct TSectionHeader {
    std::uint32_t Type = 0;
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    std::uint64_t Align = 0;
};

std::optional<TSectionHeader> ReadSectionHeader(TBinaryFile& file, const TElfLayout& elf,
                                                std::uint64_t index) {
    // Each entry lies at SectionTable + index * SectionEntrySize; an entry larger than the
    // standard size is allowed, and its extra bytes are ignored.
    const auto bytes =
        file.Read(elf.SectionTable + index * elf.SectionEntrySize, elf.SectionEntrySize);
    if (!bytes)
        return std::nullopt;
    const TByteView v(*bytes, elf.BigEndian);
    TSectionHeader h;
    // These dereferences cannot be empty: ReadLayout accepts only entry sizes of at least 64
    // (ELF64) or 40 (ELF32) bytes, and the last field read ends at byte 56 or 36.
    h.Type = *v.U32(4);
    if (elf.Is64) {
        h.Offset = *v.U64(24);
        h.Size = *v.U64(32);
        h.Align = *v.U64(48);
    } else {
        h.Offset = *v.U32(16);
        h.Size = *v.U32(20);
        h.Align = *v.U32(32);
    }
    return h;
}

std::optional<TElfLayout> ReadLayout(TBinaryFile& file) {
    // An ELF64 header is 64 bytes and an ELF32 header 52, so a file shorter than 64 bytes is
    // retried with the smaller read.
    const auto ident = file.Read(0, 64);
    const auto small = ident ? ident : file.Read(0, 52);
    if (!small || small->compare(0, 4,
                                 "\x7F"
                                 "ELF") != 0)
        return std::nullopt;
    TElfLayout elf;
    const char cls = (*small)[4], data = (*small)[5];
    // Byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the data encoding (1
    // little-endian, 2 big-endian); anything else is rejected.
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2))
        return std::nullopt;
    elf.Is64 = cls == 2;
    elf.BigEndian = data == 2;
    const TByteView v(*small, elf.BigEndian);
    if (elf.Is64) {
        // A 64-bit header needs all 64 bytes, but only the 52-byte read succeeded.
        if (!ident)
            return std::nullopt;
        // These are e_shoff, e_shentsize and e_shnum at their ELF64 header offsets; the else
        // branch uses the ELF32 offsets.
        elf.SectionTable = *v.U64(0x28);
        elf.SectionEntrySize = *v.U16(0x3A);
        elf.SectionCount = *v.U16(0x3C);
    } else {
        elf.SectionTable = *v.U32(0x20);
        elf.SectionEntrySize = *v.U16(0x2E);
        elf.SectionCount = *v.U16(0x30);
    }
    // A table offset of 0 means the file has no section headers.
    if (elf.SectionTable == 0 || elf.SectionEntrySize < (elf.Is64 ? 64 : 40))
        return std::nullopt;
    if (elf.SectionCount == 0) { // more than 0xFF00 sections: the count is in section 0
        const auto first = ReadSectionHeader(file, elf, 0);
        if (!first)
            return std::nullopt;
        elf.SectionCount = first->Size;
    }
    if (elf.SectionCount > kMaxSections)
        return std::nullopt;
    return elf;
}

// The value after `key` in a descriptor of NUL-terminated strings: key, value, key, value...
std::optional<std::string> ValueOf(std::string_view desc, std::string_view key) {
    std::size_t pos = 0;
    // Each call returns the next NUL-terminated string and moves pos past its NUL; a string
    // without a NUL ends the search.
    const auto next = [&]() -> std::optional<std::string_view> {
        if (pos >= desc.size())
            return std::nullopt;
        const std::size_t zero = desc.find('\0', pos);
        if (zero == std::string_view::npos)
            return std::nullopt; // unterminated: not ours to guess
        const std::string_view s = desc.substr(pos, zero - pos);
        pos = zero + 1;
        return s;
    };
    for (;;) {
        const auto k = next();
        if (!k || k->empty()) // the padding after the last pair
            return std::nullopt;
        const auto v = next();
        if (!v)
            return std::nullopt;
        // Keys compare ignoring ASCII case, so "a" matches "A", and the first matching pair wins.
        if (k->size() == key.size()) {
            bool same = true;
            for (std::size_t i = 0; same && i < key.size(); ++i) {
                char a = (*k)[i], b = key[i];
                if (a >= 'a' && a <= 'z')
                    a = static_cast<char>(a - 'a' + 'A');
                if (b >= 'a' && b <= 'z')
                    b = static_cast<char>(b - 'a' + 'A');
                same = a == b;
            }
            if (same)
                return std::string(*v);
        }
    }
}

std::optional<std::string> FindInNotes(std::string_view notes, bool bigEndian, std::uint64_t align,
                                       std::string_view key) {
    // Note records are padded to 4 bytes unless the section is aligned to 8.
    const std::uint64_t step = align == 8 ? 8 : 4;
    const auto pad = [step](std::uint64_t n) { return (n + step - 1) / step * step; };
    const TByteView v(notes, bigEndian);
    std::uint64_t pos = 0;
    while (v.Has(pos, 12)) {
        const std::uint64_t nameSize = *v.U32(pos);
        const std::uint64_t descSize = *v.U32(pos + 4);
        const std::uint32_t type = *v.U32(pos + 8);
        const std::uint64_t nameAt = pos + 12;
        // The name is padded before the descriptor starts: a name size of 10 in 4-byte steps puts
        // the descriptor at 12 + 12 = 24.
        const std::uint64_t descAt = nameAt + pad(nameSize);
        // Both sizes come from the file, so name and descriptor must lie inside the section; a
        // record that overruns ends the search.
        if (!v.Has(nameAt, nameSize) || !v.Has(descAt, descSize))
            return std::nullopt;
        // The name must match in full, trailing NUL included. The first such note decides the
        // result for this section, even when its descriptor lacks the key.
        if (type == kVersionNoteType && notes.substr(nameAt, nameSize) == kOwner)
            return ValueOf(notes.substr(descAt, descSize), key);
        pos = descAt + pad(descSize);
    }
    return std::nullopt;
}

} // namespace

std::string ReadElfVersionString(TBinaryFile& file, const std::string& key) {
    const auto elf = ReadLayout(file);
    if (!elf || key.empty())
        return {};
    // A section header that cannot be read ends the whole search at once.
    for (std::uint64_t i = 0; i < elf->SectionCount; ++i) {
        const auto section = ReadSectionHeader(file, *elf, i);
        if (!section)
            return {};
        // Sections that are not notes, or are larger than the limit, are skipped rather than
        // treated as errors.
        if (section->Type != kShtNote || section->Size > kMaxNoteSection)
            continue;
        const auto notes = file.Read(section->Offset, section->Size);
        if (!notes)
            continue;
        // A section that yields no value, whether it lacks the note or the key, lets the loop go
        // on to the next section.
        if (auto value = FindInNotes(*notes, elf->BigEndian, section->Align, key))
            return *value;
    }
    return {};
}

} // namespace tsv
