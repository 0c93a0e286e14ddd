/*
 * Appends one download item per chosen index entry to FilesList, then records that count in
 * FilesNumber.
 */
#include "runs/FilesList.h"

namespace tsv {

void BuildFilesList(TProg& prog) {
    for (std::int32_t i = 0; i < prog.FilesCount; ++i) {
        const TDane& entry = prog.ImageStringList.at(prog.Files.at(i));
        TDane item;
        item.Nazwa = entry.Nazwa;
        // Gzip 0 is plain and 1 packed; any other value leaves the item with its name only.
        if (entry.Gzip == 0) {
            item.Data = entry.Data;
            item.Rozmiar = entry.Rozmiar;
        } else if (entry.Gzip == 1) {
            item.Data = entry.Data;
            item.Rozmiar = entry.RozmiarGzip;
            item.Gzip = 1;
        }
        prog.FilesList.push_back(item);
    }
    prog.FilesNumber = prog.FilesCount;
}

} // namespace tsv
