#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tsv::test {

struct TElfNote {
    std::string Owner; // written with its terminating NUL
    std::uint32_t Type = 0;
    std::string Desc;
};

// A version note's descriptor: key, NUL, value, NUL, ... as our build writes it.
std::string VersionNoteDesc(const std::vector<std::pair<std::string, std::string>>& pairs);

// A minimal ELF file whose section ".note.tessivane" (SHT_NOTE, 4-byte aligned) holds `notes`
// in order; 64- or 32-bit, little- or big-endian.
std::string BuildElf(const std::vector<TElfNote>& notes, bool is64 = true, bool bigEndian = false);

} // namespace tsv::test
