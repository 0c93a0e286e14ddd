/*
 * Builds a download-list entry's server and local paths, each with ".zip" only when Gzip is 1.
 */
#include "engine/DownloadNames.h"

#include "common/Paths.h"
#include "formats/ServerNames.h"

namespace tsv {

std::string EntryServerPath(const TProg& prog, const TDane& entry) {
    return prog.SourceDirectory + LinDir(PlainFileName(entry.Nazwa)) +
           (entry.Gzip == 1 ? ".zip" : "");
}

std::string EntryDownloadPath(const std::string& moduleTempDir, const TDane& entry) {
    // The local path keeps Nazwa as it stands, not the rewritten server name.
    return LocalPath(moduleTempDir, entry.Nazwa) + (entry.Gzip == 1 ? ".zip" : "");
}

} // namespace tsv
