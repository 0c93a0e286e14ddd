#include "engine/transfer/HttpRequest.h"

#include "common/Text.h"

#include <climits>
#include <new>
#include <optional>

namespace tsv {
namespace {

// The decimal number at the start of `text` (-1 when there is none).
std::int64_t LeadingNumber(std::string_view text) {
    std::int64_t value = -1;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10)
            break;
        value = (value < 0 ? 0 : value * 10) + (c - '0');
    }
    return value;
}

// The value of header `name` (letter case ignored) in `line`, or nothing.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        !SameTextIgnoringCase(line.substr(0, name.size()), name))
        return std::nullopt;
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// What one header line says about the reply.
void ReadHeaderLine(std::string_view line, THttpRequest::THeaderState& state) {
    TReplyFacts& reply = state.Session.Reply;
    // Each response (a proxy's 407 before the real one, say) starts with its status line.
    if (line.starts_with("HTTP/")) {
        state.StatusLine = std::string(line);
        // "HTTP/1.1 200 OK": the code follows the first blank.
        const auto blank = line.find(' ');
        const std::int64_t status =
            blank == std::string_view::npos ? -1 : LeadingNumber(line.substr(blank + 1));
        reply = {};
        reply.Status = status < 0 || status > 999 ? 0 : static_cast<long>(status);
        state.Session.DiscardBody = reply.Status < 200 || reply.Status >= 300;
    } else if (const auto etag = HeaderValue(line, "ETag")) {
        // Only a strong validator may guard a range.
        if (!etag->starts_with("W/"))
            reply.ETag = std::string(*etag);
    } else if (const auto modified = HeaderValue(line, "Last-Modified")) {
        reply.LastModified = std::string(*modified);
    } else if (const auto location = HeaderValue(line, "Location")) {
        reply.Location = std::string(location->substr(0, 512));
    } else if (const auto range = HeaderValue(line, "Content-Range")) {
        // "bytes 1000-1999/5000"
        if (range->starts_with("bytes "))
            reply.RangeStart = LeadingNumber(range->substr(6));
    }
}

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* state = static_cast<THttpRequest::THeaderState*>(self);
    return state->Session.Guard<std::size_t>(CURL_WRITEFUNC_ERROR, [&] {
        const std::size_t bytes = size * count;
        std::string_view line(data, bytes);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        ReadHeaderLine(line, *state);
        return bytes;
    });
}

// The session is not reset between requests: every proxy option is set each time.
void SetProxyOptions(CURL* h, const THttpProxy& proxy) {
    const bool login = proxy.Enabled && proxy.BasicAuth;
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.Enabled ? proxy.Host.c_str() : "");
    curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.Enabled ? proxy.Port : 0));
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, login ? proxy.User.c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, login ? proxy.Password.c_str() : nullptr);
    // Corporate proxies often refuse Basic; libcurl answers whichever of these the proxy asks
    // for, with the same login. The first request learns the proxy's scheme; the session keeps
    // it (and Digest's nonce), so the following requests carry the login at once.
    curl_easy_setopt(h, CURLOPT_PROXYAUTH,
                     login ? CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE
                           : CURLAUTH_BASIC);
}

// What the TLS library said about the certificate (its X.509 verification result). libcurl
// checks the name itself once the chain is fine and leaves that result at 0 or "unspecified";
// only its message then tells a wrong name from another refusal.
TCertificateProblem CertificateProblem(CURL* h, std::string_view message) {
    long verify = 0;
    curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify);
    switch (verify) {
    case 0:
    case 1: // X509_V_ERR_UNSPECIFIED
        return message.find("name") != std::string_view::npos ? TCertificateProblem::NameMismatch
                                                              : TCertificateProblem::Untrusted;
    case 9: // X509_V_ERR_CERT_NOT_YET_VALID
        return TCertificateProblem::NotYetValid;
    case 10: // X509_V_ERR_CERT_HAS_EXPIRED
        return TCertificateProblem::Expired;
    case 18: // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
    case 19: // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
        return TCertificateProblem::SelfSigned;
    case 62: // X509_V_ERR_HOSTNAME_MISMATCH
    case 64: // X509_V_ERR_IP_ADDRESS_MISMATCH
        return TCertificateProblem::NameMismatch;
    default:
        return TCertificateProblem::Untrusted;
    }
}

} // namespace

THttpRequest::THttpRequest(TCurlSession& session, const std::string& url, const THttpProxy& proxy,
                           const std::string& caFile, const TContinuation& continuation)
    : session_(session), header_{session, {}}, viaProxy_(proxy.Enabled) {
    CURL* h = session_.Begin();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, THttpClient::kUserAgent);
    headers_.reset(
        curl_slist_append(nullptr, (std::string("Accept: ") + THttpClient::kAccept).c_str()));
    // The rest of a file, but only while it is the file the first part came from: otherwise the
    // server sends it whole.
    if (continuation.From > 0 && !continuation.Validator.empty()) {
        session_.ResumeFrom = continuation.From;
        const std::string range = "Range: bytes=" + std::to_string(continuation.From) + "-";
        const std::string ifRange = "If-Range: " + continuation.Validator;
        curl_slist* list = curl_slist_append(headers_.get(), range.c_str());
        if (list != nullptr)
            list = curl_slist_append(list, ifRange.c_str());
        if (list == nullptr)
            throw std::bad_alloc();
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
    // A proxy's "200 Connection established" is not the reply.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &header_);
    if (!caFile.empty()) {
        // Only the given authorities: the system's store is not consulted besides.
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    SetProxyOptions(h, proxy);
}

TTransferResult THttpRequest::Finish(TTransferResult result, TTransferSink& sink) {
    CURL* h = session_.Handle();
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    long tunnel = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    // An error page cut short still fails with its status line.
    if (result.Ok() || session_.DiscardCut()) {
        if (status < 200 || status >= 300) {
            result = TTransferResult::Error(
                header_.StatusLine.empty() ? "HTTP " + std::to_string(status) : header_.StatusLine);
            DescribeStatus(result, status);
        }
    } else if (viaProxy_ && tunnel >= 300) {
        // HTTPS through the proxy, which would not open the way to the server.
        DescribeStatus(result, tunnel);
        result.AtProxy = true;
    } else if (result.CertificateRejected) {
        result.Certificate = CertificateProblem(h, result.Message);
    } else if (viaProxy_ && (result.Cause == TCause::Refused ||
                             session_.LastCode() == CURLE_COULDNT_RESOLVE_PROXY)) {
        result.AtProxy = true; // the connection goes to the proxy
    }
    if (result.Ok() && session_.OnWork)
        session_.OnWork(sink.Size(), true);
    return result;
}

void THttpRequest::DescribeStatus(TTransferResult& result, long status) const {
    result.HttpStatus = status;
    if (status == 407) {
        result.Cause = TCause::ProxyLogin;
        result.AtProxy = true;
    } else if (status >= 300 && status < 400) {
        result.Cause = TCause::Redirect;
        result.Location = session_.Reply.Location;
    } else {
        result.Cause = TCause::HttpStatus;
    }
}

std::string THttpRequest::Validator() const {
    return ValidatorOf(session_.Reply);
}

std::string ValidatorOf(const TReplyFacts& reply) {
    return !reply.ETag.empty() ? reply.ETag : reply.LastModified;
}

void PrepareKept(TFileSink& sink, const TCurlSession& session, TResume& resume) {
    const TDirectTarget* target = sink.Direct();
    if (target == nullptr)
        return;
    if (sink.Size() > 0)
        resume.Assume(target->Validator);
    if (target->Learned)
        sink.OnFirstBytes = [target, &session] { target->Learned(ValidatorOf(session.Reply)); };
}

} // namespace tsv
