#pragma once

#include "model/Modules.h"

#include <string>

namespace tsv {

// Server path of a download-list entry: SourceDirectory + the entry's server name (blanks,
// brackets and Polish letters replaced, "/" separators), with ".zip" for a packed entry. Over
// HTTP it follows the host; over FTP it is retrieved as it stands.
std::string EntryServerPath(const TProg& prog, const TDane& entry);

// Where the download of an entry goes: moduleTempDir + Nazwa in local form, with ".zip" for a
// packed entry (whatever its server name).
std::string EntryDownloadPath(const std::string& moduleTempDir, const TDane& entry);

} // namespace tsv
