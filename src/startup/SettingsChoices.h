#pragma once

#include "model/Settings.h"

#include <string>

namespace tsv {

class TSession;

// What the settings dialog shows and lets the user change.
struct TConfigChoices {
    bool DeleteFiles = true; // obsolete files are removed
    bool UseProxy = false;   // HTTP transfers go through the proxy
    bool Ftp = false;        // the update protocol is FTP (else HTTP)
    bool Server1 = true;     // shown only: server 1 (else server 2 or another)
};

// What the proxy dialog shows and lets the user change, as typed.
struct TProxyChoices {
    std::string Adres;
    std::string Port;
    bool Autoryzacja = false;
    std::string Nazwa;
    std::string Haslo;
};

// How a dialog's save ended.
struct [[nodiscard]] TSaveOutcome {
    enum class TEnd { Saved, BadProxyPort, NotWritten };
    TEnd End = TEnd::Saved;
    std::string Message; // NotWritten: why, for the user
};

// The settings dialog's controls from the settings: DeleteFiles other than "no" is checked,
// UpdateProtocol other than "HTTP" shows FTP, UpdateServer other than 1 shows server 2.
TConfigChoices ConfigChoicesFrom(const TSettings& s);

// The settings dialog's save. With the proxy chosen and a Port that is not a number from 1 to
// 65535 nothing is saved (BadProxyPort: the dialog warns with kBadProxyPortWarning and stays
// open). Otherwise DeleteFiles becomes "yes" or "no", UpdateProtocol "FTP" or "HTTP",
// UpdateServer 1 or 2 after the (fixed) server buttons, except that 3, the installation's own
// server, is kept; UseServer follows the proxy box. The configuration file is written first;
// only when that worked do the settings become the session's and reach the transfer clients
// (SetServer; a proxy switched off is off at once). NotWritten leaves the session as it was.
TSaveOutcome SaveConfigChoices(const TConfigChoices& choices, TSession& session);

// The module dialog's OK (and every other confirmed module choice): the modules as chosen
// (Selected, ChosenDirectory) into the configuration file at once, without the settings
// (SaveModulesToINI). NotWritten says why; the choice then holds for this run only.
TSaveOutcome SaveModuleChoices(TSession& session);

TProxyChoices ProxyChoicesFrom(const TSettings& s);

// The proxy dialog's save: the five values as typed (nothing trimmed or checked) into the
// configuration file, at once and owner-only when it holds a password, then into the session's
// settings. The proxy is neither switched on or off nor handed to the transfer clients here.
// NotWritten leaves the session as it was.
TSaveOutcome SaveProxyChoices(const TProxyChoices& choices, TSession& session);

} // namespace tsv
