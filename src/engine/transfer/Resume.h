#pragma once

#include "engine/transfer/ClientOptions.h"
#include "engine/transfer/TransferResult.h"
#include "engine/transfer/TransferSink.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tsv {

// Where the next attempt of a download begins: the bytes from `From` on of the file that
// `Validator` names (HTTP: a strong ETag, else Last-Modified). From 0: the whole file.
struct TContinuation {
    std::int64_t From = 0;
    std::string Validator;
};

// Decides how a download into a file goes on after an attempt broke off: from the bytes already
// written, after the pauses of TClientOptions::ResumePauses, one attempt after each; then it
// fails. Only a transfer that broke after bytes arrived (TTransferResult::Broken) goes on. Over
// HTTP the rest is asked for only with the reply's validator, so that it cannot be the rest of
// another file; without one the file comes again from its first byte. FTP continues with REST.
class TResume {
public:
    // `validated`: the rest needs a validator (HTTP).
    TResume(const TClientOptions& options, bool validated)
        : options_(options), validated_(validated) {}

    // The attempt with `status` (HTTP; 0 for FTP) brought a reply with `validator`. A whole body
    // (200) brings a new validator; a part keeps the one it was asked with.
    void Learn(long status, std::string validator);
    // After an attempt that ended with `result` and left `written` bytes: true when another
    // attempt follows (after Pause()). `refused`: the server would not send the part asked for;
    // the next attempt asks for the whole file.
    bool Again(const TTransferResult& result, std::int64_t written, bool refused);
    // The pause before the attempt that Again allowed.
    std::chrono::milliseconds Pause() const;
    // Where the next attempt begins, `written` bytes being in the file. From 0 with bytes
    // written: the caller empties the file first.
    TContinuation Next(std::int64_t written) const;
    // A validator known from an earlier run (a kept partial download).
    void Assume(std::string validator) { validator_ = std::move(validator); }
    const std::string& Validator() const { return validator_; }

private:
    const TClientOptions& options_;
    bool validated_;
    std::size_t attempts_ = 0;
    std::string validator_;
    bool fromStart_ = false;
};

// Waits `pause` on the options' clock in short steps, calling `onWork` with `bytes` after each,
// so that the windows stay alive (and an exception from them ends the wait).
void WaitBeforeResuming(const TClientOptions& options, std::chrono::milliseconds pause,
                        const TWorkEvent& onWork, std::int64_t bytes);

// One attempt of a download, from `next` on: its result. `refused` is set when the server would
// not send the part asked for.
using TFetchAttempt = std::function<TTransferResult(const TContinuation& next, bool& refused)>;

// A download into the opened `sink` for both protocols: attempts while `resume` allows (the
// file emptied first when one starts over), the pauses between them, then the file committed
// or discarded.
TTransferResult FetchResuming(const TClientOptions& options, TFileSink& sink, TResume& resume,
                              const TWorkEvent& onWork, const TFetchAttempt& attempt);

} // namespace tsv
