// What a person is told about a failed transfer: Polish, naming the server or proxy concerned.
#include "engine/TransferCause.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

// libcurl's message never shows up in the expected texts, so TransferCause words the cause from
// the category, the proxy flag, the HTTP status and the details set on the result.
TTransferResult Failed(TCause cause, bool atProxy = false, long status = 0) {
    TTransferResult r = TTransferResult::Error("libcurl's own words", cause);
    r.AtProxy = atProxy;
    r.HttpStatus = status;
    return r;
}

TEST(TransferCauseTest, SaysWhatFailedAndWhere) {
    TTransferResult redirect = Failed(TCause::Redirect, false, 302);
    redirect.Location = "http://inny.example/plik";
    // The expired certificate is reported through the Certificate detail. The too-slow transfer
    // comes from Exceeded rather than Error, yet gets a sentence like any other cause.
    TTransferResult expired = Failed(TCause::Certificate);
    expired.Certificate = TCertificateProblem::Expired;
    TTransferResult slow = TTransferResult::Exceeded(TLimit::TooSlow, "slow");
    const THttpProxy proxy{true, "10.0.0.1", 3128, false, {}, {}};
    THttpProxy loggedIn = proxy;
    // loggedIn differs from proxy only in BasicAuth, which turns the 407 text from "requires
    // login" into "did not accept the user name or password".
    loggedIn.BasicAuth = true;
    const struct {
        const char* what;
        TTransferResult result;
        THttpProxy proxy;
        const char* cause;
    } cases[] = {
        {"refused", Failed(TCause::Refused), {}, "serwer srv:80 odmówił połączenia"},
        {"the proxy refused", Failed(TCause::Refused, true), proxy,
         "serwer proxy 10.0.0.1:3128 odmówił połączenia"},
        {"unknown host", Failed(TCause::UnknownHost), {}, "nieznana nazwa serwera srv:80"},
        {"timed out",
         Failed(TCause::TimedOut),
         {},
         "serwer srv:80 nie odpowiedział w wyznaczonym czasie"},
        {"proxy login", Failed(TCause::ProxyLogin, true, 407), proxy,
         "serwer proxy 10.0.0.1:3128 wymaga logowania (HTTP 407)"},
        {"proxy login refused", Failed(TCause::ProxyLogin, true, 407), loggedIn,
         "serwer proxy 10.0.0.1:3128 nie przyjął nazwy użytkownika lub hasła (HTTP 407)"},
        {"redirect",
         redirect,
         {},
         "serwer srv:80 przekierowuje do http://inny.example/plik (HTTP "
         "302), a przekierowania nie są wykonywane"},
        {"status",
         Failed(TCause::HttpStatus, false, 503),
         {},
         "serwer srv:80 odpowiedział kodem HTTP 503"},
        {"certificate", expired, {}, "certyfikat serwera srv:80 wygasł"},
        {"trickle", slow, {}, "serwer srv:80 przesyła dane zbyt wolno"},
        {"ftp login",
         Failed(TCause::LoginRefused),
         {},
         "serwer srv:80 nie przyjął nazwy użytkownika lub hasła"},
        {"anything else", Failed(TCause::Other), {}, "błąd połączenia z serwerem srv:80"},
    };
    // Every case names the server "srv:80". In the cases marked AtProxy, the proxy's address and
    // port are named instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TransferCause(c.result, {"srv:80", c.proxy}), c.cause);
    }
}

} // namespace
} // namespace tsv
