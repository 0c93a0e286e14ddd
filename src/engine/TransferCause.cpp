/*
 * Turns a failed transfer's result into one Polish clause that names the server or proxy at fault.
 * TransferCause checks the transfer limits and a content mismatch first, and blames the server for
 * them. It uses the proxy's wording only when the failure happened at the proxy and a proxy is
 * enabled in the place. CauseOf maps each cause to a sentence, taking the grammatical forms of the
 * address from TWho. PlaceOf builds the place from a client; an FTP place never carries a proxy.
 */
#include "engine/TransferCause.h"

namespace tsv {

// Untrusted, and any value the switch does not list, fall through to the sentence about an
// untrusted certificate authority.
std::string CertificateCause(TCertificateProblem problem) {
    switch (problem) {
    case TCertificateProblem::Expired:
        return "wygasł";
    case TCertificateProblem::NotYetValid:
        return "nie jest jeszcze ważny";
    case TCertificateProblem::SelfSigned:
        return "jest podpisany sam przez siebie";
    case TCertificateProblem::NameMismatch:
        return "wystawiono dla innej nazwy serwera";
    case TCertificateProblem::Untrusted:
        break;
    }
    return "nie jest podpisany przez zaufany urząd certyfikacji";
}

namespace {

// The server or proxy a failure concerns, in the forms the sentences need: "serwer X",
// "serwera X", "na serwerze X", "z serwerem X".
struct TWho {
    std::string Subject;
    std::string Owner;
    std::string On;
    std::string With;

    static TWho Server(const std::string& address) {
        return {"serwer " + address, "serwera " + address, "serwerze " + address,
                "serwerem " + address};
    }
    static TWho Proxy(const std::string& address) {
        return {"serwer proxy " + address, "serwera proxy " + address, "serwerze proxy " + address,
                "serwerem proxy " + address};
    }
};

std::string CauseOf(const TTransferResult& r, const TWho& who) {
    // Built once for every cause, though only the login, redirect and status sentences use it,
    // e.g. "HTTP 407".
    const std::string status = "HTTP " + std::to_string(r.HttpStatus);
    switch (r.Cause) {
    case TCause::Refused:
        return who.Subject + " odmówił połączenia";
    case TCause::UnknownHost:
        return "nieznana nazwa " + who.Owner;
    case TCause::TimedOut:
        return who.Subject + " nie odpowiedział w wyznaczonym czasie";
    case TCause::Broken:
        return who.Subject + " przerwał połączenie";
    case TCause::ProxyLogin:
        return who.Subject + " wymaga logowania (" + status + ")";
    case TCause::Redirect:
        // An empty Location is worded as "another address" instead of leaving a gap before the
        // status.
        return who.Subject + " przekierowuje do " +
               (r.Location.empty() ? std::string("innego adresu") : r.Location) + " (" + status +
               "), a przekierowania nie są wykonywane";
    case TCause::HttpStatus:
        return who.Subject + " odpowiedział kodem " + status;
    case TCause::Certificate:
        return "certyfikat " + who.Owner + " " + CertificateCause(r.Certificate);
    case TCause::LoginRefused:
        return who.Subject + " nie przyjął nazwy użytkownika lub hasła";
    case TCause::MissingFile:
        return "brak pliku na " + who.On;
    case TCause::LocalPort:
        return "nie można użyć lokalnego portu połączenia";
    case TCause::LocalFile:
        return "nie można zapisać pobranego pliku na dysku";
    // None and Other share the generic "connection error with" sentence after the switch.
    case TCause::None:
    case TCause::Other:
        break;
    }
    return "błąd połączenia z " + who.With;
}

} // namespace

std::string TransferCause(const TTransferResult& r, const TTransferPlace& place) {
    const TWho server = TWho::Server(place.Server);
    // Limits and content mismatch are checked before AtProxy, so they always name the server, even
    // when the transfer went through a proxy.
    if (r.Limit == TLimit::TooSlow)
        return server.Subject + " przesyła dane zbyt wolno";
    if (r.Limit == TLimit::TooLarge)
        return server.Subject + " przesłał więcej danych, niż oczekiwano";
    if (r.ContentMismatch)
        return server.Subject + " przesłał plik o innej wielkości lub treści, niż oczekiwano";
    // A failure flagged at the proxy while the place has no enabled proxy is still worded for the
    // server, as every FTP place is.
    if (!r.AtProxy || !place.Proxy.Enabled)
        return CauseOf(r, server);
    // The proxy is named as host:port, e.g. "proxy.local:3128" gives "serwer proxy
    // proxy.local:3128".
    const std::string proxy = place.Proxy.Host + ":" + std::to_string(place.Proxy.Port);
    const TWho who = TWho::Proxy(proxy);
    // When basic credentials are configured, a login demand means they were rejected, so the
    // sentence says they were not accepted instead of saying that a login is required.
    if (r.Cause == TCause::ProxyLogin && place.Proxy.BasicAuth)
        return who.Subject + " nie przyjął nazwy użytkownika lub hasła (HTTP " +
               std::to_string(r.HttpStatus) + ")";
    return CauseOf(r, who);
}

TTransferPlace PlaceOf(const THttpClient& client) {
    return {client.ServerAddress(), client.Proxy()};
}

TTransferPlace PlaceOf(const TFtpClient& client) {
    // An FTP place has only the login's host and a default proxy.
    return {client.Login().Host, {}};
}

} // namespace tsv
