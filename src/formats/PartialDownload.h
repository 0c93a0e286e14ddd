#pragma once

#include "common/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The record kept beside a partial download (a staged copy of a large file that a killed or
// failed run left), saying what the bytes are the start of, so that a later run that wants the
// same file can go on from them. A later run reads it, and so may a delta update that uses the
// partial as a local source. It lies beside the copy, named as the copy followed by
// platform::kPartialRecordSuffix; platform::RemoveStaleStagedCopies (FileReplace.h) finds both
// (TStagedLeftover), and platform::TStagedBatch (StagedBatch.h) writes it (Describe), keeps it
// (Keep) and takes a copy over (Offer, Reserve).
// Text, one "key=value" per line after the first:
//
//   Tessivane partial download 1
//   path=/Tessivane/Vantora/files/baza.dat       the server path fetched
//   size=3145733                                 the index's transfer size
//   date=2023-11-14 22:13:20                     the index's date of the file
//   validator="3145733-1700000000"               HTTP: the reply's ETag, else its Last-Modified
//
// Unknown keys are passed over; a value holds no line break.
namespace tsv {

// Only files of this size or more are kept, and only for this long after their record was
// last written.
inline constexpr std::int64_t kKeptPartialMinSize = 1024 * 1024;
inline constexpr std::int64_t kKeptPartialMaxAgeSeconds = 7 * 24 * 60 * 60;

struct TPartialRecord {
    std::string ServerPath;
    std::int64_t Size = 0;
    std::string Date;      // as the index gives it, "yyyy-mm-dd hh:nn:ss"
    std::string Validator; // empty: none (FTP, or a server without one)

    bool operator==(const TPartialRecord&) const = default;
};

// An index date as a record gives it.
std::string PartialRecordDate(TDateTime date);

// The record's text; nullopt when a value cannot be kept (a line break or NUL in it, a
// negative size, an empty path).
std::optional<std::string> PartialRecordText(const TPartialRecord& record);

// The record a text holds; nullopt for anything else (another first line, a missing or
// unreadable path, size or date).
std::optional<TPartialRecord> ParsePartialRecord(std::string_view text);

} // namespace tsv
