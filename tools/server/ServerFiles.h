#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Texts of the files that the updater reads from an update tree: a module's index, its
// obsolete-file list and the modules list. Built in UTF-8 with CR LF line ends; EncodeListText
// turns them into the bytes that go to the server.
namespace tsv::server {

enum class TListEncoding { Cp1250, Utf8 };

struct TIndexEntry {
    std::string Nazwa;            // relative path, "\" separators
    std::time_t Modified = 0;     // last-write time of the released file
    std::int64_t Rozmiar = 0;     // size of the file
    bool Gzip = false;            // the server holds Nazwa's server name + ".zip"
    std::int64_t RozmiarGzip = 0; // size of that archive; 0 for a plain file
};

// Packing pays when the archive saves at least a tenth of the file's size.
bool PackingPays(std::uint64_t size, std::uint64_t packedSize);

// Header "name;version;count;yyyy-mm-dd;" (the day of `published`, local time), then one line
// per entry: "name;yyyy-mm-dd hh:nn:ss;size;packed;packed size".
std::string IndexText(std::string_view name, std::string_view version, std::time_t published,
                      const std::vector<TIndexEntry>& entries);
// The entry names of an index text (the header line skipped, empty lines ignored).
std::vector<std::string> IndexNames(std::string_view text);

// One name per line.
std::string ObsoleteListText(const std::vector<std::string>& names);
std::vector<std::string> ObsoleteListNames(std::string_view text);
// What the new release's obsolete list holds: the names of the previous release and of its
// obsolete list that the new release no longer has, so that a client that skipped a release is
// still cleaned up. Names are compared without regard to case, as Windows installations
// compare them: a file renamed only in case must not be deleted after its installation.
std::vector<std::string> ObsoleteNames(const std::vector<std::string>& previousIndex,
                                       const std::vector<std::string>& previousObsolete,
                                       const std::vector<std::string>& release);

struct TModuleLine {
    std::string Name;
    std::string IndexPath;
    std::string SourceDir;
    std::string Program; // the whole rest of the line, so it may hold ";"
};

// Splits a modules-list line as the updater does.
TModuleLine ParseModuleLine(std::string_view line);
std::string ModuleLineText(const TModuleLine& line);
// The first line of the list for module `name` (case ignored).
std::optional<TModuleLine> FindModuleLine(std::string_view listText, std::string_view name);
// The list with the module's line replaced (further lines of the same name dropped), or appended
// when the list has none; other modules' lines are kept as they stand, empty lines dropped.
std::string UpsertModuleLine(std::string_view listText, const TModuleLine& line);

// UTF-8 text in the chosen encoding; TToolError naming the text when Windows-1250 cannot hold
// one of its characters.
std::string EncodeListText(std::string_view text, TListEncoding encoding, std::string_view what);

} // namespace tsv::server
