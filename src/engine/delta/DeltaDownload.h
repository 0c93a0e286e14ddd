#pragma once

#include "engine/EngineScope.h"
#include "model/Modules.h"
#include "platform/FileReplace.h"

#include <functional>
#include <string>
#include <vector>

namespace tsv {

// Block-level updates, before the download pass fetches the module's files. Each chosen file
// that the release's delta index gives a chunk list for, and that is installed already, is
// rebuilt from the chunks of its installed copy and the missing ones fetched from the chunk store
// (a chunk shared with an earlier file of the run not again), straight into its staged copy in
// `staged`, each chunk checked against its digest on its way in (and, for a plain file of a
// verified release, the list against the manifest), then given its mode and time. `parallel` is
// the number of downloads allowed at a time: chunks, being small, are fetched four times as many
// at a time over HTTP (at most 16), one at a time where downloads are. Such a file
// counts as downloaded: its size is added to ProgressBytes and the download pass leaves it to the
// installation, which adopts the copy.
//
// Used only where it moves fewer bytes than the file itself: the missing chunks, with a few
// kilobytes for each request, must cost less than the plain or packed download. Anything that
// goes wrong (no delta index, one that another index or the manifest disowns, a list or chunk
// that does not prove itself, a transfer that fails, a local copy that cannot be read) leaves the
// file to the plain download; with DebugMode a line of the log says why. Nothing here fails the
// run or the module. `status` is called for each file as its rebuilding starts. Returns, for
// each entry of prog.FilesList, whether it was rebuilt.
std::vector<bool> DeltaDownloads(TEngineScope& scope, TProg& prog, platform::TStagedBatch& staged,
                                 const std::string& chunkFolder, int parallel,
                                 const std::function<void(const TDane&)>& status);

} // namespace tsv
