#pragma once

#include "common/Sha256.h"
#include "engine/transfer/ClientOptions.h"
#include "engine/transfer/TransferResult.h"
#include "engine/transfer/Url.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tsv {

struct TDirectTarget;

class TCurlSession;
class TTransferSink;

// The HTTP proxy of the HTTP client. With Enabled false requests go straight to the server.
struct THttpProxy {
    bool Enabled = false;
    std::string Host;
    int Port = 0;
    // The proxy login. The first request learns which scheme the proxy asks for (Basic,
    // Digest, NTLM or Negotiate; the same user name and password either way); later requests
    // send the login at once.
    bool BasicAuth = false;
    std::string User;
    std::string Password;
};

// The update server's HTTP client (IdHTTP). One connection is kept alive across requests.
// Every request is a GET with a fixed set of headers, no cookies and no redirects: the host of
// a request always comes from the settings. An address that begins with "https://" is reached
// over TLS with the server's certificate verified (through the proxy by CONNECT). A reply with a
// status of 300 or more is a TransferError whose message is the status line; its body is never
// kept.
class THttpClient {
public:
    explicit THttpClient(const TClientOptions& options = {});
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // The host part of every update-server URL: host[:port][/prefix], set by SetServer.
    void SetServerAddress(std::string serverAddress) { serverAddress_ = std::move(serverAddress); }
    const std::string& ServerAddress() const { return serverAddress_; }

    void SetProxy(const THttpProxy& proxy) { proxy_ = proxy; }
    const THttpProxy& Proxy() const { return proxy_; }

    // HTTPS servers are verified against the system's trust store, or against the certificates
    // of this PEM file alone when it is set.
    void SetCaFile(std::string caFile) { caFile_ = std::move(caFile); }
    const std::string& CaFile() const { return caFile_; }

    // The bounds every request of this client keeps.
    const TClientOptions& Options() const;

    // GET "http://" + ServerAddress() + path into `body` (cleared first; empty after a failure),
    // at most the fetch limit (TClientOptions).
    TTransferResult FetchToMemory(std::string_view path, std::string& body);
    // GET into the local file `localPath` through a temporary sibling, replacing the file only
    // when the whole body arrived and, with expectedSize >= 0, has that many bytes (without one it
    // may have up to the fetch limit). The transfer stops at the first byte beyond. After a
    // failure no file of that name has been created or changed.
    // A reply that breaks off after bytes arrived goes on from them (TResume): "Range" guarded by
    // "If-Range" with the first reply's validator; a server that sends the whole file instead
    // starts it over.
    // With `expectedSha256` the body is hashed as it arrives and must have that digest too; a
    // wrong size or digest is marked ContentMismatch.
    // With `direct` the body goes straight into the file made beforehand that it holds
    // (TDirectTarget); `localPath` then only names it in messages.
    TTransferResult FetchToFile(std::string_view path, const std::string& localPath,
                                std::int64_t expectedSize = -1,
                                const TSha256* expectedSha256 = nullptr,
                                TDirectTarget* direct = nullptr);
    // GET "http://" + host + path + "?" + the encoded query into `body` (the report submission
    // to a host other than the update server).
    TTransferResult Get(std::string_view host, std::string_view path, const TQuery& query,
                        std::string& body);

    bool Connected() const;
    void Disconnect();
    // Connections the last request had to open (0 when it reused the kept one).
    long LastConnectCount() const;

    // IdHTTPWork: bytes of the current transfer so far.
    TWorkEvent& OnWork();

    // The session of its requests, which TParallelFetch borrows.
    TCurlSession& Session() { return *session_; }

    static constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    static constexpr const char* kAccept = "text/html, */*";

private:
    TTransferResult Run(const std::string& url, TTransferSink& sink);

    std::unique_ptr<TCurlSession> session_;
    std::string serverAddress_;
    THttpProxy proxy_;
    std::string caFile_;
};

} // namespace tsv
