#pragma once

#include "formats/IndexFile.h"
#include "formats/Manifest.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tsv {

// What the signed manifest of a module's release vouches for in this run. Only a verified
// release binds the index, the obsolete-file list and the downloads to the manifest's hashes.
struct TReleaseCheck {
    bool Verified = false;
    std::string Module;                      // the module's name, for the lines that refuse it
    TManifest Manifest;                      // set when Verified
    std::int64_t Published = 0;              // the release's publication time (seconds since 1970)
    std::string Version;                     // the release's version, as signed
    std::optional<std::string> ObsoleteList; // the list as checked, kept for the removal
    // The release is shared with part of the installations so far and not yet with this one:
    // the module counts as up to date for this run.
    bool HeldBack = false;
    bool Unsigned = false; // let through without signatures (AllowUnsignedModules)
};

// A module's part in the run. The configuration stores it as a signed 8-bit number; another value
// read there is kept as it is: no pass takes the module, and it is saved back as selected.
enum class TActSuccess : std::int8_t {
    NotSelected = 0, // not selected, or out of this run (its program runs, its release refused)
    Selected = 1,    // takes part in the run
    UpToDate = 2,    // the comparison found nothing to fetch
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
    std::vector<TDane> FilesList; // what the download fetches
    TActSuccess ActSuccess = TActSuccess::NotSelected;
    bool Installed = false;             // this run put the release in place, without a failure
    std::vector<TDane> ImageStringList; // every index entry in file order (Nazwa is the text)
    TReleaseCheck Release;              // set by the comparison when releases are verified

    // What the person chose, as Tessivane.ini keeps it (Actualization, ProgramDirectory): whether
    // the module is updated and where it is installed. A run's outcome (a refused or failed
    // module) never changes it. ActSuccess and ProgramDirectory are the run's own; they follow
    // the choice until the run has compared its modules.
    bool Selected = false;
    std::string ChosenDirectory;
    // Compared with the server in this run: only such a module is installed or cleaned.
    bool Compared = false;
    std::optional<TSha256> IndexSha256; // of the index as it arrived (binds its delta index)
};

// The modules in their order, looked up by name without regard to case. Duplicate names are
// appended, not merged; a lookup finds the first.
class TProgList {
public:
    TProg& Add(std::string name, TProg prog = {});
    // Position of the first module of that name (case ignored), or -1. A hash lookup: a server's
    // list of many modules is merged in linear time.
    int IndexOf(std::string_view name) const;
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const std::string& Name(int i) const { return items_.at(i).name; }
    TProg& Prog(int i) { return *items_.at(i).prog; }
    const TProg& Prog(int i) const { return *items_.at(i).prog; }
    void Clear() {
        items_.clear();
        positions_.clear();
    }

private:
    struct Item {
        std::string name;
        std::unique_ptr<TProg> prog; // stable address: CurrentProg points into it
    };
    std::vector<Item> items_;
    std::unordered_map<std::string, int> positions_; // name in lower case -> first position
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
