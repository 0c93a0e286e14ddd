#pragma once

#include "engine/Session.h"

#include <string_view>

namespace tsv {

// How the self-update left the run.
enum class TSelfUpdateOutcome {
    Continue,          // no newer updater (or none that may run): go on with this one
    RunEnded,          // a failure ended the run; the report is written
    ProcessEnds,       // handed over to the new copy, or the new copy is prepared: end with success
    ProcessEndsFailed, // the new copy could not be prepared: end with the failure recorded
};

// Looks for a newer updater on the server and hands over to it when the maker's signature
// vouches for that very version; in selfupdate mode only brings the new copy beside this one.
// A newer updater that cannot be fetched, verified or written leaves its warning; the run then
// goes on with this updater, except in selfupdate mode, which ends with the report (RunEnded).
[[nodiscard]] TSelfUpdateOutcome SelfUpdate(TSession& session);

// A copy of the running updater beside it under `name`, made executable before it takes the
// name. False when it could not be written.
bool CopySelfTo(const TSession& session, std::string_view name);

// The new copy takes the regular name; failures are recorded as warnings and the run goes on.
// `warnOldKept`: also say that the old version could not be removed (the automatic run does,
// the wizard does not).
void ReplaceOldExecutable(TSession& session, bool warnOldKept);

// The step both runs begin with: the new copy takes the regular name (ReplaceOldExecutable);
// any other copy shows `status` and looks for a newer updater. False when the run is over:
// handed over (HandedOver set), or a failure recorded and reported.
bool SelfUpdateStep(TSession& session, std::string_view status, bool warnOldKept);

} // namespace tsv
