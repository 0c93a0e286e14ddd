#pragma once

#include "model/Reporter.h"
#include "model/RunState.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tsv {

// Creates under `path` (an existing absolute folder ending in "/"; nothing is made under an
// empty or relative one) every folder that `name` names before
// its last separator ("\" as the server writes it, or "/"); the text after the last separator
// is a file name and is not created. The folders are made beneath `path`: none through a link
// that leads out of it. On failure records "Błąd: Błąd tworzenia katalogu " + the folder + "!",
// sets StepFailed and creates nothing further. Returns false on failure.
bool CreateDirTree(std::string path, std::string_view name, TReporter& reporter, TRunState& run);

// CreateDirTree for the files of one pass: a folder made (or found) once is not made again for
// the next file in it.
class TMadeFolders {
public:
    bool CreateDirTree(const std::string& path, std::string_view name, TReporter& reporter,
                       TRunState& run);

private:
    std::unordered_set<std::string> made_;
};

// The folders of CreateDirTree without the recording: nullopt when they are there, otherwise
// the folder that could not be created.
std::optional<std::string> MakeFolders(std::string path, std::string_view name);

} // namespace tsv
