#pragma once

#include "engine/Session.h"

namespace tsv {

// How start-up left the process.
enum class TStartOutcome {
    RunWizard, // show the main window and run the message loop
    Terminate, // the run is over (automatic run, fatal error): end with the session's ExitCode()
};

// The start-up sequence: own version, configuration, command-line words, server settings, the
// modules (the configuration's and the server's list), the customer identifier, the temporary
// folder, the executable-name housekeeping; in an automatic run also the whole update.
[[nodiscard]] TStartOutcome FormCreate(TSession& session);

} // namespace tsv
