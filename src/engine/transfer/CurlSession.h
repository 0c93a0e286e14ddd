#pragma once

#include "engine/transfer/TransferResult.h"
#include "engine/transfer/TransferSink.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <curl/curl.h>
#include <functional>

namespace tsv {

// Time-outs and the local end of the clients' connections.
struct TClientOptions {
    // A connection that cannot be made in this time fails.
    std::chrono::milliseconds ConnectTimeout{30'000};
    // A transfer (or an FTP reply) that moves no byte for this long fails as a TransferError.
    std::chrono::seconds StallTimeout{60};
    // 0: any local port. Otherwise connections bind their local end to this port only (for a
    // firewall that allows one source port; an FTP data connection would compete for it).
    int LocalPort = 0;
};

// Progress event: bytes of the current transfer so far; `final` on the last call of a
// successful transfer.
using TWorkEvent = std::function<void(std::int64_t transferred, bool final)>;

// One libcurl easy handle, kept across transfers so that its connection (HTTP keep-alive, the
// FTP control connection with its login) carries over. Every transfer starts from a clean set
// of options; only the connection survives. Used by THttpClient and TFtpClient.
class TCurlSession {
public:
    explicit TCurlSession(TClientOptions options) : options_(options) {}
    ~TCurlSession();
    TCurlSession(const TCurlSession&) = delete;
    TCurlSession& operator=(const TCurlSession&) = delete;

    // The handle with the common options set (time-outs, IPv4, no signals, no proxy from the
    // environment, progress); the caller adds the request's own options and calls Perform.
    CURL* Begin();
    // Runs the transfer. Received bytes go to `sink` unless DiscardBody is set; an upload reads
    // from `upload`. Returns libcurl's result mapped to a category; a sink that could not keep
    // the bytes gives its own message.
    TTransferResult Perform(TTransferSink* sink, std::FILE* upload = nullptr);

    // True while the handle holds an open connection from its last transfer.
    bool Connected() const;
    // Closes the connection; the next transfer opens a new one.
    void Disconnect();
    // Connections the last transfer had to open (0 when it reused one).
    long LastConnectCount() const { return lastConnects_; }

    const TClientOptions& Options() const { return options_; }

    // Set by the request's header handling: the body of this response is not wanted.
    bool DiscardBody = false;
    TWorkEvent OnWork;

private:
    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t ReadCallback(char* data, std::size_t size, std::size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t dlTotal, curl_off_t dlNow,
                                curl_off_t ulTotal, curl_off_t ulNow);

    TClientOptions options_;
    CURL* handle_ = nullptr;
    TTransferSink* sink_ = nullptr;
    std::FILE* upload_ = nullptr;
    bool sinkFailed_ = false;
    long lastConnects_ = 0;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

} // namespace tsv
