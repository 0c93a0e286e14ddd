#pragma once

#include "model/Modules.h"
#include "model/Settings.h"
#include "startup/IniFile.h"

#include <string>

namespace tsv {

// Name of the single module of a configuration in the old one-module layout.
inline constexpr const char* kMainModuleName = "Vantora";

// Fills `s` from the configuration; absent keys take the defaults of TSettings. The
// own-server keys are read only when UpdateServer is 3 and are empty otherwise.
void ReadSettings(const TIniFile& ini, TSettings& s);

// Appends the configured modules to `list`. IniVer 1: the one module "Vantora" in
// Main.ProgramDirectory, selected. Otherwise one module per section other than Main and Proxy,
// in file order. Folders default to `exeDir` and are brought to local form.
void BuildModulesFromConfiguration(const TIniFile& ini, const TSettings& s,
                                   const std::string& exeDir, TProgList& list);

// True when the configuration holds a password, so that it must be kept owner-only.
bool HoldsPassword(const TIniFile& ini);

// Writes the settings and the modules (as the person chose them: Selected, ChosenDirectory)
// into the file at `iniPath`, keeping everything else in it, always in the per-module layout. Walks
// the modules with modules.Select; afterwards ProgIndex is the module count and CurrentProg the
// last module. Throws std::runtime_error with a message for the user when the file cannot be read
// or written; the file is then left as it was.
void SaveToINI(const std::string& iniPath, const TSettings& s, TModules& modules);

// Writes only the modules (and IniVer 2) as SaveToINI writes them: a module choice is kept the
// moment it is confirmed, without the settings. Throws as SaveToINI does.
void SaveModulesToINI(const std::string& iniPath, TModules& modules);

} // namespace tsv
