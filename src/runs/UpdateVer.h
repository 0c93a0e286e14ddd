#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tsv {

// What the server's "Update.ver" offers.
struct TUpdateVer {
    double UpdateVersion = 0;    // 0 when the file ends before the number
    std::int64_t UpdateSize = 0; // size of "Tessivane.zip", for the gauge only
    bool LogAll = false;         // "LOG=ALL" on the size's line: submit every report
};

// Reads the version, then the size (each after any blanks, tabs and line ends), then the rest
// of the size's line. A text that is not a number reads as 0.
TUpdateVer ParseUpdateVer(std::string_view text);

// The offered updater is newer by more than a rounding error.
bool IsNewerUpdater(double offered, double own);

// The one line of "Tessivane.cmd", with its CR LF: the new executable and its words.
std::string CommandFileLine(const std::string& updaterDir, bool taskMode);

} // namespace tsv
