#pragma once

#include "model/RunState.h"
#include "model/UserInterface.h"

#include <string>
#include <string_view>

namespace tsv {

// The numbered debug messages of the whole program: where a caught failure arose. Shown only
// with DebugMode (the command-line word "debug").
enum class TDebugStep {
    IndexHttp = 1,       // index fetch over HTTP (TransferError)
    IndexFtp = 2,        // index fetch over FTP (TransferError)
    ModulesListHttp = 3, // modules list over HTTP (any failure with a message)
    ModulesListFtp = 4,  // modules list over FTP (any failure with a message)
    PlainSocket = 5,     // download of a plain component file (SocketFailure)
    PlainBind = 6,       // download of a plain component file (BindFailure)
    PackedSocket = 7,    // download of a packed component file (SocketFailure)
    PackedBind = 8,      // download of a packed component file (BindFailure)
    Install = 9,         // installation of a component file (any error with a message)
    UpdaterVersion = 10, // fetch of the updater's version file (TransferError)
    UpdaterArchive = 11, // fetch of the updater's archive (TransferError)
};

// "Błąd " + number + ": ".
std::string DebugPrefix(TDebugStep step);

// With DebugMode: an error box with the prefix and `message`. Without it: nothing.
void ShowDebugMessage(TUserInterface& ui, const TRunState& run, TDebugStep step,
                      std::string_view message);

} // namespace tsv
