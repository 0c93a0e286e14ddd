#pragma once

#include <string>
#include <utility>

namespace tsv {

// How a transfer failed. Callers test the categories from the most specific to the most general
// and run only the first handler that matches: BindFailure is also a socket failure, so test it
// before IsSocketFailure().
//
// libcurl result            -> category (CategoryOf, inside the transfer layer)
// ------------------------------------------------------------------------------------------
// CURLE_OK                  -> None (an HTTP status of 300 or more still is a TransferError)
// CURLE_INTERFACE_FAILED    -> BindFailure    (the local end could not be bound: local port or
//                                              interface taken or unknown)
// CURLE_FTP_PORT_FAILED     -> SocketFailure  (active FTP: no local data socket to offer)
// CURLE_FTP_ACCEPT_FAILED   -> SocketFailure  (active FTP: the data connection was not accepted)
// CURLE_SEND_ERROR          -> SocketFailure  (not all bytes could be sent)
// CURLE_OUT_OF_MEMORY       -> NoMessage      (nothing trustworthy to say)
// anything else             -> TransferError  (host not found, connection refused, reset or
//                                              closed, time-out, login refused, missing file,
//                                              short body, local file not writable, ...)
//
// The message is the transfer layer's own text: libcurl's error text, the HTTP status line, or
// our text for local file problems and size or hash mismatches. It never carries a password.
// Two kinds of TransferError are also marked, for callers that must tell them apart: a server
// whose TLS certificate could not be verified, and a body that arrived but is not the expected
// one (size or SHA-256).
enum class TFailure { None, BindFailure, SocketFailure, TransferError, NoMessage };

// Which of the transfer's bounds ended it (see TClientOptions); such a failure is a
// TransferError, so each caller reacts as to any other failed fetch and may name the bound.
enum class TLimit {
    None,
    TooLarge, // more bytes than expected, or than the fetch limit when no size was expected
    TooSlow,  // below the minimum average rate
};

// What a failed transfer ran into, in terms a person can be told (TransferCause in the engine
// puts it into words); the message above stays the transfer library's own text, for debug mode.
enum class TCause {
    None,
    Refused,      // nothing accepted the connection at the address
    UnknownHost,  // the host name has no address
    TimedOut,     // no connection, or no answer, in the time allowed
    Broken,       // the connection closed or was reset during the reply
    ProxyLogin,   // the proxy wants a login (407), or did not take the one given
    Redirect,     // 3xx: the server sends elsewhere (Location); redirects are not followed
    HttpStatus,   // another status than 2xx (HttpStatus)
    Certificate,  // the TLS certificate was not accepted (Certificate says why)
    LoginRefused, // FTP: the user name or password was refused
    MissingFile,  // FTP: the server has no such file
    LocalPort,    // the local end could not be bound
    LocalFile,    // the received bytes could not be written here
    Other,
};

// Why a server's certificate was not accepted.
enum class TCertificateProblem {
    Untrusted,    // no trusted authority signed it (or its chain could not be checked)
    Expired,      // past its end of validity
    NotYetValid,  // before its start of validity
    SelfSigned,   // signed by itself
    NameMismatch, // issued for another name
};

struct [[nodiscard]] TTransferResult {
    TFailure Failure = TFailure::None;
    std::string Message;
    TLimit Limit = TLimit::None;
    bool CertificateRejected = false; // HTTPS: the server's certificate could not be verified
    bool ContentMismatch = false;     // the body's size or SHA-256 is not the expected one
    // The reply broke off after it began (the connection closed or reset, a stall past the rate
    // window, a time-out): what arrived of it may be continued.
    bool Broken = false;
    TCause Cause = TCause::None;
    bool AtProxy = false;   // the cause concerns the HTTP proxy, not the server
    long HttpStatus = 0;    // Redirect, HttpStatus, ProxyLogin
    std::string Location{}; // Redirect: where to, as the server said
    TCertificateProblem Certificate = TCertificateProblem::Untrusted;

    bool Ok() const { return Failure == TFailure::None; }
    // BindFailure counts as a socket failure too.
    bool IsSocketFailure() const {
        return Failure == TFailure::SocketFailure || Failure == TFailure::BindFailure;
    }
    // Any failure that carries a message (every category but NoMessage).
    bool HasMessage() const { return Failure != TFailure::None && Failure != TFailure::NoMessage; }

    static TTransferResult Success() { return {}; }
    static TTransferResult Error(std::string message, TCause cause = TCause::Other) {
        TTransferResult result;
        result.Failure = TFailure::TransferError;
        result.Message = std::move(message);
        result.Cause = cause;
        return result;
    }
    static TTransferResult Exceeded(TLimit limit, std::string message) {
        TTransferResult result = Error(std::move(message));
        result.Limit = limit;
        return result;
    }
};

} // namespace tsv
