/*
 * Checks an offered updater's version and formats the hand-over command line.
 */
#include "runs/HandOver.h"

#include <cmath>

namespace tsv {

bool IsNewerUpdater(double offered, double own) {
    // 1.2005 against 1.2 is not newer.
    return offered > own && std::fabs(offered - own) > 0.001;
}

std::string CommandFileLine(const std::string& updaterDir, bool taskMode) {
    return updaterDir + "_Tessivane" + (taskMode ? " upd task" : " upd") + "\r\n";
}

} // namespace tsv
