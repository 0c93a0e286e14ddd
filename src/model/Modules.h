#pragma once

#include "formats/IndexFile.h"
#include "formats/Manifest.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// What the signed manifest of a module's release vouches for in this run. Only a verified
// release binds the index, the obsolete-file list and the downloads to the manifest's hashes.
struct TReleaseCheck {
    bool Verified = false;
    std::string Module;                      // the module's name, for the lines that refuse it
    TManifest Manifest;                      // set when Verified
    std::int64_t Published = 0;              // the release's publication time (seconds since 1970)
    std::optional<std::string> ObsoleteList; // the list as checked, kept for the removal
};

// One updatable module.
struct TProg {
    std::string IndexFile;           // index path on the server
    std::string ProgramDirectory;    // installation folder, ending in "/"
    std::string NazwaProgramu;       // display name from the index
    std::string WersjaProgramu;      // version from the index
    std::string SourceDirectory;     // server folder of the files, "/" separators, ending in "/"
    std::string ExePath;             // main program, relative to ProgramDirectory (server form)
    std::string OldVer;              // installed version before the update
    std::vector<std::int32_t> Files; // positions in ImageStringList of the entries to fetch
    std::int32_t FilesCount = 0;
    std::int64_t FilesSize = 0;
    std::int32_t FilesNumber = 0;
    std::vector<TDane> FilesList;       // what the download fetches
    int ActSuccess = 0;                 // 1 selected, 0 not selected/in use, 2 nothing to do
    bool Installed = false;             // this run put the release in place, without a failure
    std::vector<TDane> ImageStringList; // every index entry in file order (Nazwa is the text)
    TReleaseCheck Release;              // set by the comparison when releases are verified
};

// The modules in their order, looked up by name without regard to case. Duplicate names are
// appended, not merged; a lookup finds the first.
class TProgList {
public:
    TProg& Add(std::string name, TProg prog = {});
    // Position of the first module of that name (case ignored), or -1.
    int IndexOf(std::string_view name) const;
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const std::string& Name(int i) const { return items_.at(i).name; }
    TProg& Prog(int i) { return *items_.at(i).prog; }
    const TProg& Prog(int i) const { return *items_.at(i).prog; }
    void Clear() { items_.clear(); }

private:
    struct Item {
        std::string name;
        std::unique_ptr<TProg> prog; // stable address: CurrentProg points into it
    };
    std::vector<Item> items_;
};

// ProgList with the module being processed.
struct TModules {
    TProgList ProgList;
    TProg* CurrentProg = nullptr;
    int ProgIndex = 0;

    // Makes the module at `index` the current one.
    TProg& Select(int index) {
        ProgIndex = index;
        CurrentProg = &ProgList.Prog(index);
        return *CurrentProg;
    }
};

} // namespace tsv
