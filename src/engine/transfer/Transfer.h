#pragma once

#include "engine/transfer/FtpClient.h"
#include "engine/transfer/HttpClient.h"
#include "engine/transfer/Progress.h"
#include "model/UserInterface.h"

namespace tsv {

// The transfer state one process owns: the two clients and the progress gauge they drive.
// SetServer configures the clients; the engine and the runs fetch through them.
struct TTransfer {
    // The clients and the gauge take their time from `clock`.
    explicit TTransfer(TUserInterface& ui, const TClientOptions& options = {},
                       const TClock& clock = SystemClock())
        : Progress(ui, clock), IdHTTP(WithClock(options, clock)), IdFTP(WithClock(options, clock)) {
        IdHTTP.OnWork() = [this](std::int64_t n, bool final) { Progress.IdHTTPWork(n, final); };
        IdFTP.OnWork() = [this](std::int64_t n, bool final) { Progress.IdFTPWork(n, final); };
    }
    TTransfer(const TTransfer&) = delete;
    TTransfer& operator=(const TTransfer&) = delete;
    ~TTransfer() = default;

    // The host part of every update-server HTTP URL.
    const std::string& ServerAddress() const { return IdHTTP.ServerAddress(); }

    TProgress Progress;
    THttpClient IdHTTP;
    TFtpClient IdFTP;

private:
    static TClientOptions WithClock(TClientOptions options, const TClock& clock) {
        options.Clock = &clock;
        return options;
    }
};

} // namespace tsv
