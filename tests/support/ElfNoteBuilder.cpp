/*
 * Builds a minimal ELF image in memory for tests: a header, the notes packed back to back, a
 * section-name string table and a three-entry section table. Everything is written with the
 * requested word size and byte order. TWriter holds the growing byte string. BuildElf appends the
 * content first and fills the header fields last, once the table offset is known.
 */
#include "support/ElfNoteBuilder.h"

namespace tsv::test {
namespace {

class TWriter {
public:
    explicit TWriter(bool bigEndian) : bigEndian_(bigEndian) {}
    std::string Bytes;

    // Writes v as width bytes at offset at, growing the string with zeros if needed; 0x0102 in
    // width 2 becomes 01 02 big-endian and 02 01 little-endian.
    void Put(std::size_t at, std::uint64_t v, int width) {
        if (Bytes.size() < at + width)
            Bytes.resize(at + width, '\0');
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (bigEndian_ ? width - 1 - i : i);
            Bytes[at + i] = static_cast<char>((v >> shift) & 0xFF);
        }
    }
    void Append(std::uint64_t v, int width) { Put(Bytes.size(), v, width); }
    // Pads to a multiple of 4: at size 13 it adds 3 bytes, at size 12 none.
    void Pad4() { Bytes.append((4 - Bytes.size() % 4) % 4, '\0'); }

private:
    bool bigEndian_;
};

} // namespace

// Each pair becomes key, NUL, value, NUL: {"a","1"} gives 4 bytes, and no pairs give an empty
// string.
std::string VersionNoteDesc(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string desc;
    for (const auto& [key, value] : pairs) {
        desc += key;
        desc += '\0';
        desc += value;
        desc += '\0';
    }
    return desc;
}

std::string BuildElf(const std::vector<TElfNote>& notes, bool is64, bool bigEndian) {
    TWriter w(bigEndian);
    const std::size_t headerSize = is64 ? 64 : 52;
    const std::size_t entrySize = is64 ? 64 : 40;
    w.Bytes.assign(headerSize, '\0');
    w.Bytes.replace(0, 4,
                    "\x7F"
                    "ELF");
    w.Bytes[4] = is64 ? 2 : 1;
    w.Bytes[5] = bigEndian ? 2 : 1;
    w.Bytes[6] = 1; // EV_CURRENT

    const std::size_t notesAt = w.Bytes.size();
    for (const TElfNote& note : notes) {
        // The name size counts the terminating NUL, and owner and description are each padded to 4
        // bytes: owner "ab" takes 3 bytes plus 1 of padding.
        w.Append(note.Owner.size() + 1, 4);
        w.Append(note.Desc.size(), 4);
        w.Append(note.Type, 4);
        w.Bytes += note.Owner;
        w.Bytes += '\0';
        w.Pad4();
        w.Bytes += note.Desc;
        w.Pad4();
    }
    const std::size_t notesSize = w.Bytes.size() - notesAt;

    // The explicit length keeps the embedded NULs: 1 + 15 + 1 + 9 + 1 = 27 bytes, so the note
    // section's name starts at offset 1 and the string table's at 17, as passed below.
    const std::string names = std::string("\0.note.tessivane\0.shstrtab\0", 27);
    const std::size_t namesAt = w.Bytes.size();
    w.Bytes += names;
    while (w.Bytes.size() % 8)
        w.Bytes += '\0';

    const std::size_t tableAt = w.Bytes.size();
    const auto section = [&](std::size_t index, std::uint32_t name, std::uint32_t type,
                             std::uint64_t offset, std::uint64_t size, std::uint64_t align) {
        const std::size_t at = tableAt + index * entrySize;
        w.Put(at, name, 4);
        w.Put(at + 4, type, 4);
        if (is64) {
            w.Put(at + 24, offset, 8);
            w.Put(at + 32, size, 8);
            w.Put(at + 48, align, 8);
            w.Put(at + 56, 0, 8);
        } else {
            w.Put(at + 16, offset, 4);
            w.Put(at + 20, size, 4);
            w.Put(at + 32, align, 4);
            w.Put(at + 36, 0, 4);
        }
    };
    // Entry 0 is left all zero, as the ELF section table requires.
    section(0, 0, 0, 0, 0, 0);
    section(1, 1, 7, notesAt, notesSize, 4);     // SHT_NOTE
    section(2, 17, 3, namesAt, names.size(), 1); // SHT_STRTAB

    w.Put(16, 2, 2); // ET_EXEC
    w.Put(18, is64 ? 62 : 3, 2);
    w.Put(20, 1, 4);
    if (is64) {
        w.Put(0x28, tableAt, 8);
        w.Put(0x34, headerSize, 2);
        w.Put(0x3A, entrySize, 2);
        // Three section entries, of which entry 2 holds the section names.
        w.Put(0x3C, 3, 2);
        w.Put(0x3E, 2, 2);
    } else {
        w.Put(0x20, tableAt, 4);
        w.Put(0x28, headerSize, 2);
        w.Put(0x2E, entrySize, 2);
        w.Put(0x30, 3, 2);
        w.Put(0x32, 2, 2);
    }
    return w.Bytes;
}

} // namespace tsv::test
