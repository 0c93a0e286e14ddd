#pragma once

#include "common/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A module's index file: the header line "name;version;count;yyyy-mm-dd;" and one line per file,
// "Nazwa;Data;Rozmiar;Gzip;RozmiarGzip". Fields are taken by position (see TakeField); the last
// field of an entry is the rest of its line.
namespace tsv {

// One entry of a module's index file, and of a download list.
struct TDane {
    std::string Nazwa;            // relative path with "\" separators, as the server names it
    TDateTime Data = 0;           // last-write time, local time
    std::int64_t Rozmiar = 0;     // bytes (in a download list: the transfer size)
    std::uint8_t Gzip = 0;        // 1: the server holds it as Nazwa + ".zip"
    std::int64_t RozmiarGzip = 0; // size of the archive
};

struct TIndexHeader {
    std::string NazwaProgramu;  // the module's name
    std::string WersjaProgramu; // the module's version text
    TDateTime Published = 0;    // the day of publication; readers check it but do not use it
};

struct TIndexFile {
    TIndexHeader Header;
    std::vector<TDane> Entries; // in file order, duplicates kept
};

// Line 1. The third field must be a decimal integer (its value is not used) and the fourth a
// date (a time after it is allowed); each needs its ";", and anything after the fourth is
// ignored. Nothing when either is invalid.
std::optional<TIndexHeader> ParseIndexHeader(std::string_view line);

// One entry line. Nothing when Data is not a date-time or Gzip not an integer (an empty line
// included); Gzip keeps the integer's low byte. A Rozmiar or RozmiarGzip that is not an integer,
// is negative or lies beyond 1 PiB counts as 0 (summing the sizes of a hostile index must not
// overflow) and moves no other field.
std::optional<TDane> ParseIndexEntry(std::string_view line);

// A whole index text (UTF-8, lines ended by LF or CR LF; a final line break is allowed, an empty
// line elsewhere is an invalid entry). Nothing unless the header and every entry are valid.
std::optional<TIndexFile> ParseIndexFile(std::string_view text);

// The entry names of an index text without judging anything else: the first field of every
// line after the header that has a non-empty one. For a publisher that must know what an
// earlier release named, even one whose index a client would refuse.
std::vector<std::string> IndexEntryNames(std::string_view text);

// The text a publisher writes: the header with the number of entries and the day of Published,
// then one line per entry with Data to the second, every line ended by CR LF. Fields must not
// hold ";" or line breaks (RozmiarGzip, the last, may not either). Data and Published must lie
// in the years 1 to 9999 (std::out_of_range otherwise).
std::string IndexFileText(const TIndexFile& index);

} // namespace tsv
