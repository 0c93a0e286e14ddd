#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "Update.ver", the server's description of the offered updater: the version, then the size of
// "Tessivane.zip", then optionally "LOG=ALL" on the size's line.
namespace tsv {

struct TUpdateVer {
    double UpdateVersion = 0;    // 0 when the file ends before the number
    std::int64_t UpdateSize = 0; // size of "Tessivane.zip", for the gauge only
    bool LogAll = false;         // "LOG=ALL" on the size's line: submit every report
};

// Reads the version, then the size (each after any blanks, tabs and line ends), then the rest
// of the size's line. A text that is not a number reads as 0.
TUpdateVer ParseUpdateVer(std::string_view text);

// The text a publisher writes: the version on its own line as given (a decimal number with "."
// such as 1.85, kept as text so the file says exactly what was published), then the size,
// followed by " LOG=ALL" when logAll; each line ended by CR LF.
std::string UpdateVerText(std::string_view version, std::int64_t updateSize, bool logAll);

} // namespace tsv
