#pragma once

#include "common/Sha256.h"
#include "engine/transfer/ClientOptions.h"
#include "engine/transfer/HttpClient.h"
#include "engine/transfer/TransferResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

class TFetchSlot;

// A transfer of TParallelFetch that has ended.
struct TFetchEnded {
    std::size_t Tag = 0;
    TTransferResult Result;
    std::int64_t Bytes = 0; // received (what the gauge counted for it)
};

// Fetches files from an HTTP client's server, several at a time over kept-alive connections
// (HTTP/2 streams of one connection when an HTTPS server offers it). Each transfer is what
// THttpClient::FetchToFile does: the same headers, proxy, CA file, bounds, size cap and hash, the
// file in place only when complete, a broken reply continued after its pause (the others go on
// meanwhile). No callback lets an exception cross libcurl: one from OnWork
// ends every transfer and reaches the caller of Wait.
class TParallelFetch {
public:
    // Up to `window` transfers at a time with `client`'s server, proxy, CA file and bounds; the
    // first through the client's own connection. The client makes no request of its own while
    // the fetch lives.
    TParallelFetch(THttpClient& client, int window);
    // Ends the transfers still running; their partial files are removed.
    ~TParallelFetch();
    TParallelFetch(const TParallelFetch&) = delete;
    TParallelFetch& operator=(const TParallelFetch&) = delete;

    bool HasRoom() const;
    bool Idle() const;

    // Starts GET `path` into `localPath` as THttpClient::FetchToFile would; `tag` names it in
    // what Wait returns. Needs HasRoom().
    // With `direct` the body goes straight into the file made beforehand that it holds.
    void Start(std::size_t tag, std::string_view path, const std::string& localPath,
               std::int64_t expectedSize, const TSha256* expectedSha256,
               TDirectTarget* direct = nullptr);
    // Moves the transfers on until at least one has ended and returns those that have (nothing
    // when none runs).
    std::vector<TFetchEnded> Wait();
    // While the caller waits for something else (a person's answer): moves the transfers on for
    // up to `wait`; those that end are kept for the next Wait. False when none runs.
    bool KeepMoving(std::chrono::milliseconds wait);
    // Ends every running transfer at once; their partial files are removed.
    void AbortAll();

    // Progress: the bytes all running transfers have received so far together. May run any
    // code (the windows' events).
    TWorkEvent OnWork;

private:
    using Clock = std::chrono::steady_clock;
    using TTime = Clock::time_point;

    void ReportWork();
    // Lets libcurl move the transfers and adds those that ended to `ended`.
    void Collect(std::vector<TFetchEnded>& ended);
    // Starts the next attempt of every transfer whose pause is over; one that cannot start
    // ends (into `ended`).
    void ResumeDue(std::vector<TFetchEnded>& ended);
    // When the first transfer that waits for its next attempt may go on (max: none waits).
    TTime NextRetry() const;
    // The time from now until `when` (the polling step when nothing waits).
    std::chrono::milliseconds Until(TTime when) const;

    THttpClient& client_;
    TWorkEvent clientWork_; // the client's own progress event, given back at the end
    std::string serverAddress_;
    THttpProxy proxy_;
    std::string caFile_;
    TClientOptions options_;
    void* multi_ = nullptr;                               // CURLM*, kept out of this header
    std::vector<std::unique_ptr<TCurlSession>> sessions_; // the slots' own, besides the client's
    std::vector<std::unique_ptr<TFetchSlot>> slots_;
    int running_ = 0; // transfers begun and not yet ended
    int driven_ = 0;  // of them, those in the multi handle (not waiting for their next attempt)
    // Time the program spent away from the transfers (between two Waits, in the progress event,
    // writing): not counted against the servers' rate.
    std::chrono::steady_clock::duration held_{};
    std::optional<TTime> away_;
    // Transfers that ended before they began (their file could not be created).
    std::vector<TFetchEnded> ended_;
};

} // namespace tsv
