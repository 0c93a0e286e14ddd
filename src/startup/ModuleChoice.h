#pragma once

#include "model/Modules.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// The module dialog shows a module checked when it is selected: to be updated (1) or, once the
// wizard has compared it, found up to date (2).
bool ModuleIsChosen(const TProg& prog);

// The module dialog's OK over the modules in list order: an unchecked module becomes unselected,
// a checked one with a folder selected (one found up to date keeps that state). It stops at the
// first checked module without a folder and returns its position (the dialog warns and stays open;
// the modules before it keep what was just set); nullopt when every module is done and the modules
// are configured.
std::optional<int> ApplyModuleChoice(TProgList& list, const std::vector<bool>& checked);

// "Proszę ustawić katalog dla modułu <name>!"
std::string MissingModuleFolderText(std::string_view name);

// At most this many new modules are named one line each; more get one line that counts them.
inline constexpr std::size_t kMaxNewModuleLines = 20;

// Without a display nobody can choose the modules that only the server names: they stay
// unselected and the run records, once for each (or once for all of more than
// kMaxNewModuleLines), that it leaves them out. `firstNew` is the position of the first module
// the configuration did not know.
void LeaveNewModulesOut(const TProgList& list, int firstNew, std::vector<std::string>& errorList);

} // namespace tsv
