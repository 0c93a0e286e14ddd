#pragma once

#include "common/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// One entry of a module's index file, and of a download list.
struct TDane {
    std::string Nazwa;            // relative path with "\" separators, as the server names it
    TDateTime Data = 0;           // last-write time, local time
    std::int64_t Rozmiar = 0;     // bytes (in a download list: the transfer size)
    std::uint8_t Gzip = 0;        // 1: the server holds it as Nazwa + ".zip"
    std::int64_t RozmiarGzip = 0; // size of the archive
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
    std::vector<TDane> ImageStringList; // every index entry in file order (Nazwa is the text)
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
