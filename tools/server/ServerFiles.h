#pragma once

#include "formats/ModulesListFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What publishing decides about the files that the updater reads from an update tree; their
// texts are read and written by formats/, and EncodeListText turns them into the bytes that go
// to the server.
namespace tsv::server {

enum class TListEncoding { Cp1250, Utf8 };

// Packing pays when the archive saves at least a tenth of the file's size.
bool PackingPays(std::uint64_t size, std::uint64_t packedSize);

// What the new release's obsolete list holds: the names of the previous release and of its
// obsolete list that the new release no longer has, so that a client that skipped a release is
// still cleaned up. Names are compared without regard to case, as Windows installations
// compare them: a file renamed only in case must not be deleted after its installation.
std::vector<std::string> ObsoleteNames(const std::vector<std::string>& previousIndex,
                                       const std::vector<std::string>& previousObsolete,
                                       const std::vector<std::string>& release);

// The first line of the list for module `name` (case ignored).
std::optional<TModulesListLine> FindModuleLine(std::string_view listText, std::string_view name);
// The list with the module's line replaced (further lines of the same name dropped), or appended
// when the list has none; other modules' lines are kept as they stand, empty lines dropped.
std::string UpsertModuleLine(std::string_view listText, const TModulesListLine& line);

// UTF-8 text in the chosen encoding; TToolError naming the text when Windows-1250 cannot hold
// one of its characters.
std::string EncodeListText(std::string_view text, TListEncoding encoding, std::string_view what);

} // namespace tsv::server
