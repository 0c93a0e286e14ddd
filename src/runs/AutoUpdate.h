#pragma once

#include "engine/Session.h"

namespace tsv {

// The unattended run: the self-update, then compare, list, download and install every selected
// module, and report. Nobody is asked anything; every problem becomes a line of the report.
void AutoUpdate(TSession& session);

} // namespace tsv
