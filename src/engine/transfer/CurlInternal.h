#pragma once

// The transfer layer's own view of libcurl. Only engine/transfer/*.cpp include this header; the
// rest of the program sees THttpClient, TFtpClient and TTransferResult, which carry no libcurl
// type.

#include "engine/transfer/ClientOptions.h"
#include "engine/transfer/HttpClient.h"
#include "engine/transfer/RateWindow.h"
#include "engine/transfer/Resume.h"
#include "engine/transfer/TransferResult.h"
#include "engine/transfer/TransferSink.h"

#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace tsv {

// The category of a libcurl result; see the table in TransferResult.h.
TFailure CategoryOf(CURLcode code);

// The server's TLS certificate could not be verified (or the trust anchors not be read).
bool IsCertificateFailure(CURLcode code);

// The transfer broke off after it began: the connection closed or was reset, or timed out.
bool IsBrokenTransfer(CURLcode code);

// What the header lines of an HTTP reply said (the last reply, after a proxy's 407 say).
struct TReplyFacts {
    long Status = 0;              // 0: no HTTP reply (FTP)
    std::int64_t RangeStart = -1; // the first byte a 206 carries
    std::string ETag;             // a strong one only
    std::string LastModified;
};

// A result from a libcurl code and the handle's error buffer (libcurl's generic text for the
// code when the buffer is empty).
TTransferResult ResultOf(CURLcode code, std::string_view errorBuffer);

// One libcurl easy handle, kept across transfers so that its connection (HTTP keep-alive, the
// FTP control connection with its login) carries over. Used by THttpClient and TFtpClient.
//
// An FTP transfer starts from a clean set of options; only the connection survives. An HTTP
// session (`keepLoginState`) is never reset: every request sets each option it uses, and the
// handle keeps what libcurl learned about the proxy's login (its scheme, Digest's nonce), so
// that later requests send the credentials at once instead of meeting a 407 each time. Its
// connections live in a share of their own, which Disconnect closes without forgetting that.
//
// No exception crosses libcurl's C frames: every callback runs its work through Guard, which
// keeps an exception, makes libcurl end the transfer and lets Perform rethrow it once
// curl_easy_perform has returned.
class TCurlSession {
public:
    // `ownConnections`: an HTTP session keeps its connections in a share of its own; the
    // transfers of a multi handle leave them in the multi handle's pool, which they all use.
    explicit TCurlSession(const TClientOptions& options, bool keepLoginState = false,
                          bool ownConnections = true)
        : options_(options), keepLoginState_(keepLoginState), ownConnections_(ownConnections),
          rate_(options.MinimumRate, options.StallTimeout) {}
    ~TCurlSession();
    TCurlSession(const TCurlSession&) = delete;
    TCurlSession& operator=(const TCurlSession&) = delete;

    // The handle with the common options set (time-outs, IPv4, no signals, no proxy from the
    // environment, progress); the caller adds the request's own options and calls Perform.
    CURL* Begin();
    // Runs the transfer. Received bytes go to `sink` unless DiscardBody is set; an upload reads
    // from the descriptor `uploadFd`. Returns libcurl's result mapped to a category; a sink that
    // could not keep the bytes gives its own message, and a transfer ended by a bound says
    // which (TLimit). An exception from a callback is rethrown after the sink has dropped what
    // it received; the handle stays usable.
    TTransferResult Perform(TTransferSink* sink, int uploadFd = -1);
    // Perform in two halves, for a transfer that a multi handle drives: Start before the handle
    // is added, End with the handle's result once it is done (rethrowing a callback's exception).
    void StartTransfer(TTransferSink* sink, int uploadFd = -1);
    TTransferResult EndTransfer(TTransferSink* sink, CURLcode code);
    CURL* Handle() const { return handle_; }

    // Runs a callback's work. An exception is kept for Perform and `abort` returned instead, the
    // value that makes libcurl end the transfer; after one, every later callback aborts too.
    template <typename TResult, typename TWork>
    TResult Guard(TResult abort, TWork&& work) noexcept {
        if (failure_)
            return abort;
        try {
            return work();
        } catch (...) {
            failure_ = std::current_exception();
            return abort;
        }
    }

    // The reply continues the sink's bytes from this offset (0: the whole body). Set before
    // Perform. An HTTP reply that brings the whole body instead (200) restarts the sink; one
    // that brings another part fails (RangeRefused).
    std::int64_t ResumeFrom = 0;
    // Set by the request's header handling.
    TReplyFacts Reply;
    // The last transfer's reply began with another byte than the one asked for.
    bool RangeRefused() const { return rangeRefused_; }
    // The last transfer's reply brought the whole body where only its rest was asked for.
    bool Restarted() const { return restarted_; }

    // Time the program spent on its own while the transfer ran (the progress event's work, the
    // writes into the sink, a caller that did not drive the transfer): the rate window does not
    // count it against the server. Transfers driven together share one count.
    using TDuration = std::chrono::steady_clock::duration;
    void ShareHeldTime(TDuration* held) { held_ = held != nullptr ? held : &ownHeld_; }
    TDuration& HeldTime() { return *held_; }

    // True while the handle holds an open connection from its last transfer.
    bool Connected() const;
    // Closes the connection; the next transfer opens a new one.
    void Disconnect();
    // Connections the last transfer had to open (0 when it reused one).
    long LastConnectCount() const { return lastConnects_; }
    // libcurl's result of the last transfer.
    CURLcode LastCode() const { return lastCode_; }

    const TClientOptions& Options() const { return options_; }

    // Set by the request's header handling: the body of this response is not wanted. A few
    // such bytes are read past (an error page), an endless stream of them ends the transfer.
    bool DiscardBody = false;
    // The unwanted body was cut short (see DiscardBody).
    bool DiscardCut() const { return discardCut_; }
    static constexpr std::int64_t kDiscardLimit = 1024 * 1024;
    TWorkEvent OnWork;

private:
    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t ReadCallback(char* data, std::size_t size, std::size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t dlTotal, curl_off_t dlNow,
                                curl_off_t ulTotal, curl_off_t ulNow);

    void FreeShare() noexcept;

    TClientOptions options_;
    bool keepLoginState_;
    bool ownConnections_;
    CURL* handle_ = nullptr;
    CURLSH* share_ = nullptr; // the HTTP session's connections
    // Runs `work`, counting its time as the program's own.
    template <typename TWork> auto Held(TWork&& work);
    std::chrono::steady_clock::time_point Judged() const {
        return options_.Clock->SteadyNow() - *held_;
    }
    // The first body byte of a transfer that continues a sink: the reply must fit.
    bool AcceptBody();

    TRateWindow rate_;
    TDuration ownHeld_{};
    TDuration* held_ = &ownHeld_;
    bool bodyStarted_ = false;
    bool rangeRefused_ = false;
    bool restarted_ = false;
    bool tooSlow_ = false;
    std::int64_t discarded_ = 0;
    bool discardCut_ = false;
    TTransferSink* sink_ = nullptr;
    int uploadFd_ = -1;
    bool sinkFailed_ = false;
    std::exception_ptr failure_;
    long lastConnects_ = 0;
    CURLcode lastCode_ = CURLE_OK;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

} // namespace tsv
