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

// The wizard's installation lookup for a module whose program is missing: the folder of the
// registered Vantora offered in the installation dialog; ProgramDirectory becomes the folder
// chosen ("" when none is registered). False when the user gave up.
bool LookUpInstallation(TSession& session, TProg& prog);

// The wizard's question for a module whose folder (`folder`, without its trailing "/") is
// missing. OK: "Katalog docelowy nie istnieje!" goes into ErrorList and false is returned (the
// run ends). Cancel: the folder browser; ProgramDirectory becomes the folder chosen, or stays,
// and true is returned.
bool AskForMissingFolder(TSession& session, TProg& prog, const std::string& folder);

} // namespace tsv
