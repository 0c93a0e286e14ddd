#pragma once

#include "engine/Session.h"

#include <string>
#include <string_view>

namespace tsv {

// The registry key whose default value holds the command that opens Vantora's files.
inline constexpr std::string_view kVantoraOpenCommandKey = "VANTORA\\shell\\open\\command";

// The folder part of a registered command: everything up to and including its last path
// separator ("/" or "\"), in local form; "" when it has none.
std::string CommandFolder(std::string_view command);

// The folder of the registered command that opens Vantora's files; "" when none is registered.
std::string RegisteredVantoraFolder();

// The module's program file (ProgramDirectory + ExePath) is there. A module without a folder, or
// whose program path would leave its folder, has none.
bool ProgramFileExists(const TProg& prog);

// A choice the person confirmed (a module's folder, the modules to update) is written into
// Tessivane.ini at once, so that it holds for every later run. A file that cannot be written
// gets a warning: the choice then holds for this run only.
void KeepConfirmedChoices(TSession& session);

// The wizard's installation lookup for a module whose program is missing: the folder of the
// registered Vantora offered in the installation dialog; ProgramDirectory becomes the folder
// chosen ("" when none is registered), kept for later runs when it is there. False when the
// user gave up.
bool LookUpInstallation(TSession& session, TProg& prog);

// The missing-folder question for `module`: "Brak katalogu docelowego <folder> modułu
// <module>!", or "Nie ustawiono katalogu docelowego modułu <module>!" when `folder` is empty,
// then "Czy chcesz zamknąć aplikację Tessivane?" on a line of its own.
std::string MissingFolderQuestion(std::string_view module, const std::string& folder);

// The wizard's question for a module whose folder (`folder`, without its trailing "/") is
// missing or not set. OK: "Katalog docelowy nie istnieje!" goes into ErrorList and false is
// returned (the run ends). Cancel: the folder browser; ProgramDirectory becomes the folder
// chosen (kept for later runs), or stays, and true is returned.
bool AskForMissingFolder(TSession& session, TProg& prog, std::string_view module,
                         const std::string& folder);

} // namespace tsv
