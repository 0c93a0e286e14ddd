#include "engine/transfer/Resume.h"

#include <algorithm>

namespace tsv {

void TResume::Learn(long status, std::string validator) {
    if (status == 200)
        validator_ = std::move(validator);
}

bool TResume::Again(const TTransferResult& result, std::int64_t written, bool refused) {
    fromStart_ = refused;
    // Only what broke off after bytes arrived is worth going on with; a refusal, a missing file
    // or a file of the wrong size would only be refused again.
    if (result.Ok() || (!result.Broken && !refused) || (written <= 0 && !refused))
        return false;
    if (attempts_ >= options_.ResumePauses.size())
        return false;
    ++attempts_;
    return true;
}

std::chrono::milliseconds TResume::Pause() const {
    return attempts_ == 0 ? std::chrono::milliseconds(0) : options_.ResumePauses.at(attempts_ - 1);
}

TContinuation TResume::Next(std::int64_t written) const {
    if (fromStart_ || written <= 0 || (validated_ && validator_.empty()))
        return {};
    return {written, validator_};
}

void WaitBeforeResuming(const TClientOptions& options, std::chrono::milliseconds pause,
                        const TWorkEvent& onWork, std::int64_t bytes) {
    constexpr std::chrono::milliseconds kStep{100};
    const auto until = options.Now() + pause;
    for (auto now = options.Now(); now < until; now = options.Now()) {
        options.Sleep(std::min<std::chrono::milliseconds>(
            kStep, std::chrono::ceil<std::chrono::milliseconds>(until - now)));
        if (onWork)
            onWork(bytes, false);
    }
}

TTransferResult FetchResuming(const TClientOptions& options, TFileSink& sink, TResume& resume,
                              const TWorkEvent& onWork, const TFetchAttempt& attempt) {
    TTransferResult result;
    for (;;) {
        const TContinuation next = resume.Next(sink.Size());
        if (next.From == 0 && sink.Size() > 0 && !sink.Restart()) {
            result = TTransferResult::Error(sink.Error(), TCause::LocalFile);
            break;
        }
        bool refused = false;
        result = attempt(next, refused);
        if (!resume.Again(result, sink.Size(), refused))
            break;
        WaitBeforeResuming(options, resume.Pause(), onWork, sink.Size());
    }
    if (result.Ok())
        result = sink.Commit();
    else
        sink.Discard();
    // A body that passed its expected size ended the transfer; a shorter one or another digest
    // showed at Commit.
    result.ContentMismatch = sink.ContentMismatch();
    return result;
}

} // namespace tsv
