/*
 * Turns the bound that ended a transfer into one reporter line, its prefix chosen by `fatal`;
 * TLimit::None writes nothing.
 */
#include "engine/LimitLines.h"

#include <string>

namespace tsv {

void RecordTransferLimit(TReporter& reporter, const TTransferResult& result,
                         std::string_view serverPath, bool fatal) {
    const std::string prefix = fatal ? "Błąd: " : "Ostrzeżenie: ";
    const std::string path(serverPath);
    switch (result.Limit) {
    // A failure that no bound caused is left to the caller's own reaction.
    case TLimit::None:
        return;
    case TLimit::TooLarge:
        reporter.WriteError(prefix + "Plik " + path + " przekracza dopuszczalny rozmiar!");
        return;
    case TLimit::TooSlow:
        reporter.WriteError(prefix + "Serwer przesyła plik " + path + " zbyt wolno!");
        return;
    }
}

} // namespace tsv
