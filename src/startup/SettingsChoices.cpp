#include "startup/SettingsChoices.h"

#include "engine/Session.h"
#include "startup/Configuration.h"
#include "startup/ServerSettings.h"

#include <stdexcept>

namespace tsv {
namespace {

// Writes `next` with the session's modules; when written, `next` becomes the session's settings.
TSaveOutcome WriteAndKeep(TSettings next, TSession& session) {
    try {
        SaveToINI(session.run.IniPath, next, session.modules);
    } catch (const std::runtime_error& e) {
        return {TSaveOutcome::TEnd::NotWritten, e.what()};
    }
    session.settings = std::move(next);
    return {};
}

} // namespace

TConfigChoices ConfigChoicesFrom(const TSettings& s) {
    return {s.DeleteFiles != "no", s.UseServer, s.UpdateProtocol != "HTTP", s.UpdateServer == 1};
}

TSaveOutcome SaveConfigChoices(const TConfigChoices& choices, TSession& session) {
    if (choices.UseProxy && !ParseProxyPort(session.settings.Port))
        return {TSaveOutcome::TEnd::BadProxyPort, {}};

    TSettings next = session.settings;
    next.DeleteFiles = choices.DeleteFiles ? "yes" : "no";
    next.UpdateProtocol = choices.Ftp ? "FTP" : "HTTP";
    // The dialog has no button for the installation's own server: saving must not switch it
    // to server 2, which an installation may never have been given.
    if (next.UpdateServer != 3)
        next.UpdateServer = choices.Server1 ? 1 : 2;
    next.UseServer = choices.UseProxy;
    TSaveOutcome outcome = WriteAndKeep(std::move(next), session);
    if (outcome.End != TSaveOutcome::TEnd::Saved)
        return outcome;

    SetServer(session.settings, session.transfer, session.reporter);
    if (!session.settings.UseServer) {
        // Switched off in the dialog, the proxy is off for the rest of this run too.
        THttpProxy proxy = session.transfer.IdHTTP.Proxy();
        proxy.Enabled = false;
        session.transfer.IdHTTP.SetProxy(proxy);
    }
    return outcome;
}

TSaveOutcome SaveModuleChoices(TSession& session) {
    try {
        SaveModulesToINI(session.run.IniPath, session.modules);
    } catch (const std::runtime_error& e) {
        return {TSaveOutcome::TEnd::NotWritten, e.what()};
    }
    return {};
}

TProxyChoices ProxyChoicesFrom(const TSettings& s) {
    return {s.Adres, s.Port, s.Autoryzacja, s.Nazwa, s.Haslo};
}

TSaveOutcome SaveProxyChoices(const TProxyChoices& choices, TSession& session) {
    TSettings next = session.settings;
    next.Adres = choices.Adres;
    next.Port = choices.Port;
    next.Autoryzacja = choices.Autoryzacja;
    next.Nazwa = choices.Nazwa;
    next.Haslo = choices.Haslo;
    return WriteAndKeep(std::move(next), session);
}

} // namespace tsv
