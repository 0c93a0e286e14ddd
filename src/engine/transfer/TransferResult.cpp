/*
 * Maps a libcurl result code to the transfer layer's failure category, cause and message. The
 * helpers each look at one side of the code, and ResultOf combines them so that a single code sets
 * Failure, Message, CertificateRejected and Cause together.
 */
#include "engine/transfer/CurlInternal.h"

namespace tsv {

TFailure CategoryOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return TFailure::None;
    case CURLE_INTERFACE_FAILED:
        return TFailure::BindFailure;
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_SEND_ERROR:
        return TFailure::SocketFailure;
    case CURLE_OUT_OF_MEMORY:
        return TFailure::NoMessage;
    default:
        return TFailure::TransferError;
    }
}

bool IsCertificateFailure(CURLcode code) {
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION: // untrusted issuer, self-signed, wrong name, expired
    case CURLE_SSL_CACERT_BADFILE:       // the CA file cannot be read
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

bool IsBrokenTransfer(CURLcode code) {
    switch (code) {
    case CURLE_PARTIAL_FILE:       // closed before the announced end
    case CURLE_RECV_ERROR:         // reset
    case CURLE_GOT_NOTHING:        // closed before any reply
    case CURLE_OPERATION_TIMEDOUT: // silent past the time allowed
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

TCause CauseOf(CURLcode code) {
    if (IsCertificateFailure(code))
        return TCause::Certificate;
    // CURLE_SEND_ERROR is outside IsBrokenTransfer, yet a person is still told the connection
    // broke; of this group only CURLE_OPERATION_TIMEDOUT becomes TimedOut.
    if (IsBrokenTransfer(code) || code == CURLE_SEND_ERROR)
        return code == CURLE_OPERATION_TIMEDOUT ? TCause::TimedOut : TCause::Broken;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return TCause::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TCause::UnknownHost;
    case CURLE_LOGIN_DENIED:
        return TCause::LoginRefused;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return TCause::MissingFile;
    case CURLE_INTERFACE_FAILED:
        return TCause::LocalPort;
    case CURLE_WRITE_ERROR:
        return TCause::LocalFile;
    default:
        return TCause::Other;
    }
}

TTransferResult ResultOf(CURLcode code, std::string_view errorBuffer) {
    const TFailure failure = CategoryOf(code);
    // OK and out-of-memory carry no message, and Cause stays None for both, out of memory
    // included.
    if (failure == TFailure::None || failure == TFailure::NoMessage)
        return {failure, {}};
    std::string message(errorBuffer);
    // Trailing CR and LF are stripped from libcurl's error buffer; when that leaves nothing, for
    // example a buffer holding only a newline, the generic curl_easy_strerror text is used
    // instead.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    if (message.empty())
        message = curl_easy_strerror(code);
    TTransferResult result{failure, std::move(message)};
    // For example, CURLE_SEND_ERROR ends up as a SocketFailure with Cause Broken, and
    // CURLE_INTERFACE_FAILED as a BindFailure with Cause LocalPort.
    result.CertificateRejected = IsCertificateFailure(code);
    result.Cause = CauseOf(code);
    return result;
}

} // namespace tsv
