#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tsv::test {

struct TPeStringTable {
    std::string Name; // "041504E2": language and code page in hexadecimal
    std::vector<std::pair<std::string, std::string>> Strings; // UTF-8 key, UTF-8 text
};

struct TPeVersion {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Translations; // language, code page
    std::vector<TPeStringTable> Tables;
};

// The VS_VERSIONINFO tree as a resource compiler writes it (UTF-16 keys and texts, blocks on
// 4-byte boundaries); \VarFileInfo\Translation only when there are translations.
std::string BuildVersionResource(const TPeVersion& version);

// A minimal PE image (PE32, or PE32+ when `pe32Plus`) with one section ".rsrc" holding the
// version resource under RT_VERSION / 1 / 0x0415; without `version` it has no resources.
std::string BuildPe(const std::optional<TPeVersion>& version, bool pe32Plus = false);

} // namespace tsv::test
