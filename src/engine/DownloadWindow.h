#pragma once

#include "engine/Download.h"
#include "engine/EngineScope.h"
#include "engine/transfer/ParallelFetch.h"
#include "model/Modules.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace tsv {

// Downloads over HTTP with up to `window` transfers at a time, each file as DownloadFile would
// fetch it, and takes DownloadFile's decisions in list order as each file's result becomes
// final. Once a failure is known no transfer starts until it has been decided; a decision that
// ends the pass (StepFailed) aborts the transfers still running, and nothing they brought is
// decided. A file of a module refused meanwhile is not decided either. The gauge counts the
// decided files' sizes (ProgressBytes) and the bytes of all the others so far.
class TDownloadWindow {
public:
    TDownloadWindow(TEngineScope& scope, int window);
    TDownloadWindow(const TDownloadWindow&) = delete;
    TDownloadWindow& operator=(const TDownloadWindow&) = delete;
    ~TDownloadWindow() = default;

    // Waits until another transfer may start, deciding the files that end meanwhile. False: the
    // pass ends (StepFailed) or `prog` was refused; nothing more of it may start.
    bool WaitForRoom(const TProg& prog);
    // Starts prog.FilesList[i] (after WaitForRoom).
    void Start(TProg& prog, const std::string& moduleTempDir, std::size_t i,
               TMadeFolders* folders = nullptr, platform::TStagedBatch* staged = nullptr);
    // Waits for the transfers still running and decides them.
    void Finish();

private:
    struct TItem {
        TDownloadPlan Plan;
        std::optional<TTransferResult> Result;
        std::int64_t Bytes = 0;
    };

    void WaitAndDecide();
    void DecideReady();
    // A failure is known that has not been decided yet.
    bool FailurePending() const;

    TEngineScope& scope_;
    TParallelFetch fetch_;
    // A question asked during the pass (a module refused, a failure shown) leaves the transfers
    // under way moving.
    TWhileWaiting keepMoving_;
    // The files started and not yet decided, in list order; the first has tag firstTag_.
    std::deque<TItem> items_;
    std::size_t firstTag_ = 0;
    // Bytes of files that ended but wait for an earlier one's decision.
    std::int64_t endedBytes_ = 0;
};

} // namespace tsv
