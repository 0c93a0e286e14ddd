#pragma once

#include "common/Ui.h"
#include "engine/transfer/Transfer.h"
#include "reporting/Reporter.h"
#include "startup/RunState.h"
#include "startup/Settings.h"

namespace tsv {

// What the engine's network steps work with.
struct TEngineScope {
    const TSettings& settings;
    TTransfer& transfer;
    TReporter& reporter;
    TRunState& run;
    Ui& ui;
};

} // namespace tsv
