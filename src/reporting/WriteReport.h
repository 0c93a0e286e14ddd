#pragma once

#include "engine/Session.h"

namespace tsv {

// The end of every run: appends the log, writes the report file, stamps "LastUpdate" and
// submits the report when the rules ask for it. Reporting never fails the run.
void WriteReport(TSession& session);

// A failure that ends the run: ErrorOccurred is set and the log and the report are written.
void EndRunWithFailure(TSession& session);

} // namespace tsv
