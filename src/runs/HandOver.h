#pragma once

#include <string>

namespace tsv {

// The offered updater is newer by more than a rounding error.
bool IsNewerUpdater(double offered, double own);

// The one line of "Tessivane.cmd", with its CR LF: the new executable and its words.
std::string CommandFileLine(const std::string& updaterDir, bool taskMode);

} // namespace tsv
