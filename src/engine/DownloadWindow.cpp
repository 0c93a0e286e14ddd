#include "engine/DownloadWindow.h"

#include <algorithm>
#include <chrono>

namespace tsv {

namespace {

// How long one turn of the transfers may take while a question waits for its answer.
constexpr std::chrono::milliseconds kWhileWaiting{20};

} // namespace

TDownloadWindow::TDownloadWindow(TEngineScope& scope, int window)
    : scope_(scope), fetch_(scope.transfer.IdHTTP, window),
      keepMoving_(scope.ui, [this] { return fetch_.KeepMoving(kWhileWaiting); }) {
    fetch_.OnWork = [this](std::int64_t running, bool) {
        scope_.transfer.Progress.IdHTTPWork(endedBytes_ + running);
    };
}

bool TDownloadWindow::WaitForRoom(const TProg& prog) {
    while (!scope_.run.StepFailed && prog.ActSuccess == TActSuccess::Selected &&
           (!fetch_.HasRoom() || FailurePending()))
        WaitAndDecide();
    return !scope_.run.StepFailed && prog.ActSuccess == TActSuccess::Selected;
}

void TDownloadWindow::Start(TProg& prog, const std::string& moduleTempDir, std::size_t i,
                            TMadeFolders* folders, platform::TStagedBatch* staged) {
    const std::size_t tag = firstTag_ + items_.size();
    items_.push_back(
        {PlanDownload(scope_, prog, moduleTempDir, i, folders, staged), std::nullopt, 0});
    TDownloadPlan& plan = items_.back().Plan;
    if (plan.Unvouched)
        items_.back().Result = TTransferResult::Success(); // decided as it stands
    else
        fetch_.Start(tag, plan.ServerPath, plan.LocalPath, plan.ExpectedSize, plan.Sha256,
                     plan.Direct.Fd.Valid() ? &plan.Direct : nullptr);
    DecideReady();
}

void TDownloadWindow::Finish() {
    while (!items_.empty())
        WaitAndDecide();
}

void TDownloadWindow::WaitAndDecide() {
    for (TFetchEnded& ended : fetch_.Wait()) {
        TItem& item = items_.at(ended.Tag - firstTag_);
        item.Result = std::move(ended.Result);
        item.Bytes = ended.Bytes;
        endedBytes_ += ended.Bytes;
    }
    DecideReady();
    // Nothing runs and the first file has no result: cannot happen, but must not spin.
    if (fetch_.Idle() && !items_.empty() && !items_.front().Result)
        items_.clear();
}

void TDownloadWindow::DecideReady() {
    while (!items_.empty() && items_.front().Result && !scope_.run.StepFailed) {
        const TItem item = std::move(items_.front());
        items_.pop_front();
        ++firstTag_;
        endedBytes_ -= item.Bytes;
        // A module refused on the way keeps nothing more of what it fetched.
        if (item.Plan.Prog->ActSuccess != TActSuccess::Selected)
            continue;
        DecideDownload(scope_, item.Plan, *item.Result);
        scope_.transfer.Progress.ProcessEvents();
    }
    if (scope_.run.StepFailed) {
        // The pass ends: what still runs is dropped, nothing of it decided.
        fetch_.AbortAll();
        firstTag_ += items_.size();
        items_.clear();
        endedBytes_ = 0;
    }
}

bool TDownloadWindow::FailurePending() const {
    return std::any_of(items_.begin(), items_.end(), [](const TItem& item) {
        return item.Result && (!item.Result->Ok() || item.Plan.Unvouched);
    });
}

} // namespace tsv
