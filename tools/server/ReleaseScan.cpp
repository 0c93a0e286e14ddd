/*
 * Turns a release folder into the entries an index will name. Each regular file below the folder
 * gets its relative path with backslashes as its index name, plus its size, modification time and
 * a server name. Names that no list line could hold are refused during the walk, and the result is
 * sorted by index name. CheckDistinct then runs over that list and refuses two server names that
 * differ only in letter case.
 */
#include "ReleaseScan.h"

#include "ToolError.h"
#include "common/DateTime.h"
#include "common/Encoding.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "formats/ServerNames.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace tsv::server {

// Bytes are compared as unsigned, so UTF-8 continuation bytes (128 and up) pass while tab, CR and
// LF are caught.
bool HasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32; });
}

std::vector<TReleaseFile> ScanRelease(const std::filesystem::path& from, TListEncoding encoding) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        throw TUsageError("release folder " + from.string() + " does not exist");
    std::vector<TReleaseFile> files;
    // An iteration error ends the loop without throwing; the check after the loop turns it into a
    // failure for the whole scan.
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        // For example from/sub/a.txt gives "sub/a.txt", and the index name "sub\a.txt".
        const std::string rel = it->path().lexically_relative(from).generic_string();
        std::string nazwa = rel;
        std::replace(nazwa.begin(), nazwa.end(), '/', '\\');
        if (!IsValidUtf8(nazwa) || HasControl(nazwa) || nazwa.find(';') != std::string::npos)
            throw TToolError(
                "release file name " + rel +
                " cannot go into an index (invalid UTF-8, control character or \";\")");
        if (encoding == TListEncoding::Cp1250) {
            bool lossy = false;
            // Converted only to learn whether anything was lost; the converted text is dropped.
            Utf8ToCp1250(nazwa, &lossy);
            if (lossy)
                throw TToolError("release file name " + rel +
                                 " holds characters that Windows-1250 cannot write; rename it "
                                 "or publish with --encoding utf-8");
        }
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0)
            throw TToolError("cannot read " + it->path().string());
        TReleaseFile f;
        f.Source = it->path();
        f.Entry.Nazwa = nazwa;
        f.Modified = st.st_mtime;
        f.Entry.Data = DateTimeFromUnixLocal(st.st_mtime);
        f.Entry.Rozmiar = st.st_size;
        f.ServerName = LinDir(PlainFileName(nazwa));
        files.push_back(std::move(f));
    }
    if (ec)
        throw TToolError("cannot read release folder " + from.string() + ": " + ec.message());
    // Sorting makes the order independent of how the directory iterator returned the files.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.Entry.Nazwa < b.Entry.Nazwa; });
    return files;
}

void CheckDistinct(const std::vector<TReleaseFile>& files) {
    std::map<std::string, std::string> lower;
    for (const auto& f : files) {
        // The first file's index name is kept so that a clash can name both files, as with "A.dll"
        // and "a.dll".
        const auto [it, fresh] = lower.emplace(ToLower(f.ServerName), f.Entry.Nazwa);
        if (!fresh)
            throw TToolError("release files " + it->second + " and " + f.Entry.Nazwa +
                             " would share one server or installed name");
    }
}

} // namespace tsv::server
