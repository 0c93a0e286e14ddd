#pragma once

#include "common/Clock.h"
#include "engine/transfer/Transfer.h"
#include "model/Reporter.h"
#include "model/RunState.h"
#include "model/Settings.h"
#include "model/UserInterface.h"

namespace tsv {

// What the engine's network steps work with.
struct TEngineScope {
    const TSettings& settings;
    TTransfer& transfer;
    TReporter& reporter;
    TRunState& run;
    TUserInterface& ui;
    const TClock& clock;
};

} // namespace tsv
