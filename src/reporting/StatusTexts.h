#pragma once

#include "model/RunState.h"
#include "model/Settings.h"

#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// The seven lines of the wizard's welcome text.
std::vector<std::string> WelcomeText();

// The debug information: six lines joined by a single CR.
std::string DebugInfoText(const TSettings& settings, const TRunState& run,
                          std::string_view serverAddress);

} // namespace tsv
