/*
 * Builds the bytes of a Windows version resource and of a small PE file carrying it. Put16 and
 * Put32 write numbers little-endian in place, into a string that is already long enough. Block
 * nests version blocks bottom-up, since a block's length is known only once its children are
 * appended. BuildPe lays out a resource directory tree, appends the version resource behind it and
 * places both in the one .rsrc section after the headers.
 */
#include "support/PeBuilder.h"

#include "common/Encoding.h"

namespace tsv::test {
namespace {

// Writes the low 16 bits at `at`, low byte first; the string must already reach at + 2 bytes,
// since nothing here grows it.
void Put16(std::string& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::size_t at, std::uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

void Append32(std::string& out, std::uint32_t v) {
    out.append(4, '\0');
    Put32(out, out.size() - 4, v);
}

// Pads with NULs to the next multiple of four: a size of 30 gets 2 bytes, a size of 32 gets none.
void PadTo4(std::string& out) {
    out.append((4 - out.size() % 4) % 4, '\0');
}

// wLength, wValueLength, wType, key, value and children, each part on a 4-byte boundary.
std::string Block(const std::string& key, const std::string& value, std::uint16_t valueLength,
                  std::uint16_t type, const std::vector<std::string>& children) {
    // Six bytes are held for wLength, wValueLength and wType, filled in at the end. For
    // "Translation" with one pair: 6 + 24 bytes of UTF-16 key and NUL = 30, padded to 32, plus 4
    // value bytes gives wLength 36.
    std::string out(6, '\0');
    out += Utf8ToUtf16(key);
    out.append(2, '\0');
    PadTo4(out);
    out += value;
    for (const std::string& child : children) {
        PadTo4(out);
        out += child;
    }
    // wLength counts the block and its children but not the padding after it; the parent adds that
    // padding before its next child.
    Put16(out, 0, static_cast<std::uint32_t>(out.size()));
    Put16(out, 2, valueLength);
    Put16(out, 4, type);
    return out;
}

// 4 + 4 + 44 = 52 bytes, the value length the root block is given; only the signature and
// structure version are set.
std::string FixedFileInfo() {
    std::string info;
    Append32(info, 0xFEEF04BD); // signature
    Append32(info, 0x00010000); // structure version
    info.append(44, '\0');
    return info;
}

} // namespace

std::string BuildVersionResource(const TPeVersion& version) {
    std::vector<std::string> tables;
    for (const TPeStringTable& table : version.Tables) {
        std::vector<std::string> strings;
        for (const auto& [key, text] : table.Strings) {
            // Texts end in a UTF-16 NUL, and their value length counts 16-bit units with the
            // terminator, while Translation's counts bytes; wType 1 marks text blocks, 0 binary
            // ones.
            const std::string value = Utf8ToUtf16(text) + std::string(2, '\0');
            strings.push_back(
                Block(key, value, static_cast<std::uint16_t>(value.size() / 2), 1, {}));
        }
        tables.push_back(Block(table.Name, "", 0, 1, strings));
    }
    std::vector<std::string> children = {Block("StringFileInfo", "", 0, 1, tables)};
    if (!version.Translations.empty()) {
        std::string pairs;
        for (const auto& [language, codePage] : version.Translations)
            Append32(pairs, language | (std::uint32_t{codePage} << 16));
        const std::string var =
            Block("Translation", pairs, static_cast<std::uint16_t>(pairs.size()), 0, {});
        children.push_back(Block("VarFileInfo", "", 0, 1, {var}));
    }
    return Block("VS_VERSION_INFO", FixedFileInfo(), 52, 0, children);
}

std::string BuildPe(const std::optional<TPeVersion>& version, bool pe32Plus) {
    constexpr std::uint32_t kPeAt = 0x40, kRawAt = 0x180, kRva = 0x1000;
    const std::uint32_t optionalSize = pe32Plus ? 240 : 224;
    // The data directories follow the 24-byte file header and the fixed part of the optional
    // header (112 or 96 bytes); NumberOfRvaAndSizes is the field just before them.
    const std::uint32_t dirsAt = kPeAt + 24 + (pe32Plus ? 112 : 96);
    const std::uint32_t sectionAt = kPeAt + 24 + optionalSize;

    // Resource tree: root (an RT_ICON entry, then RT_VERSION) -> name 1 -> language 0x0415.
    std::string rsrc;
    if (version) {
        // 0x60 bytes of tree: 16-byte directory headers with their 8-byte entries at 0x00, 0x20
        // and 0x38, and the 16-byte data entry at 0x50; an entry offset with the top bit set names
        // a subdirectory.
        rsrc.assign(0x60, '\0');
        Put16(rsrc, 0x0E, 2); // root: two id entries
        Put32(rsrc, 0x10, 3); // RT_ICON, sharing the name directory
        Put32(rsrc, 0x14, 0x80000000u | 0x20);
        Put32(rsrc, 0x18, 16); // RT_VERSION
        Put32(rsrc, 0x1C, 0x80000000u | 0x20);
        Put16(rsrc, 0x2E, 1); // name directory at 0x20
        Put32(rsrc, 0x30, 1);
        Put32(rsrc, 0x34, 0x80000000u | 0x38);
        Put16(rsrc, 0x46, 1); // language directory at 0x38
        Put32(rsrc, 0x48, 0x0415);
        Put32(rsrc, 0x4C, 0x50); // data entry at 0x50
        const std::string resource = BuildVersionResource(*version);
        // This RVA assumes the section is mapped at kRva, with the version resource right after
        // the 0x60-byte tree.
        Put32(rsrc, 0x50, kRva + 0x60);
        Put32(rsrc, 0x54, static_cast<std::uint32_t>(resource.size()));
        rsrc += resource;
    }

    std::string image(kRawAt, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, kPeAt);
    image.replace(kPeAt, 4, std::string("PE\0\0", 4));
    Put16(image, kPeAt + 4, pe32Plus ? 0x8664 : 0x14C);
    Put16(image, kPeAt + 6, 1); // sections
    Put16(image, kPeAt + 20, optionalSize);
    Put16(image, kPeAt + 22, 0x0102);
    Put16(image, kPeAt + 24, pe32Plus ? 0x20B : 0x10B);
    Put32(image, dirsAt - 4, 16); // NumberOfRvaAndSizes
    if (version) {
        // The third data directory, 8 bytes per entry (RVA, then size), is the resource one.
        Put32(image, dirsAt + 2 * 8, kRva);
        Put32(image, dirsAt + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));
    }
    image.replace(sectionAt, 6, ".rsrc\0", 6);
    // The raw size is rounded up to 16 bytes (0x1A5 becomes 0x1B0), while the virtual size keeps
    // the exact length.
    const auto rawSize = static_cast<std::uint32_t>((rsrc.size() + 0xF) & ~std::size_t{0xF});
    Put32(image, sectionAt + 8, static_cast<std::uint32_t>(rsrc.size()));
    Put32(image, sectionAt + 12, kRva);
    Put32(image, sectionAt + 16, rawSize);
    Put32(image, sectionAt + 20, kRawAt);
    Put32(image, sectionAt + 36, 0x40000040); // initialised data, readable
    rsrc.resize(rawSize, '\0');
    return image + rsrc;
}

} // namespace tsv::test
