#include "engine/transfer/HttpClient.h"

#include "engine/transfer/HttpRequest.h"

#include <memory>

namespace tsv {

THttpClient::THttpClient(const TClientOptions& options)
    : session_(std::make_unique<TCurlSession>(options, true)) {}

THttpClient::~THttpClient() = default;

const TClientOptions& THttpClient::Options() const {
    return session_->Options();
}

bool THttpClient::Connected() const {
    return session_->Connected();
}

void THttpClient::Disconnect() {
    session_->Disconnect();
}

long THttpClient::LastConnectCount() const {
    return session_->LastConnectCount();
}

TWorkEvent& THttpClient::OnWork() {
    return session_->OnWork;
}

TTransferResult THttpClient::FetchToMemory(std::string_view path, std::string& body) {
    TMemorySink sink(body, session_->Options().FetchLimit);
    return Run(HttpUrl(serverAddress_, path), sink);
}

TTransferResult THttpClient::FetchToFile(std::string_view path, const std::string& localPath,
                                         std::int64_t expectedSize, const TSha256* expectedSha256,
                                         TDirectTarget* direct) {
    const TClientOptions& options = session_->Options();
    TFileSink sink(localPath, expectedSize, options.FetchLimit, expectedSha256, direct);
    if (TTransferResult opened = sink.Open(); !opened.Ok())
        return opened;
    const std::string url = HttpUrl(serverAddress_, path);
    TResume resume(options, true);
    TTransferResult result;
    for (;;) {
        const TContinuation next = resume.Next(sink.Size());
        if (next.From == 0 && sink.Size() > 0 && !sink.Restart()) {
            result = TTransferResult::Error(sink.Error());
            break;
        }
        THttpRequest request(*session_, url, proxy_, caFile_, next);
        result = request.Finish(session_->Perform(&sink), sink);
        resume.Learn(session_->Reply.Status, request.Validator());
        if (!resume.Again(result, sink.Size(), session_->RangeRefused()))
            break;
        WaitBeforeResuming(options, resume.Pause(), session_->OnWork, sink.Size());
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

TTransferResult THttpClient::Get(std::string_view host, std::string_view path, const TQuery& query,
                                 std::string& body) {
    TMemorySink sink(body, session_->Options().FetchLimit);
    return Run(HttpUrl(host, path, query), sink);
}

TTransferResult THttpClient::Run(const std::string& url, TTransferSink& sink) {
    THttpRequest request(*session_, url, proxy_, caFile_);
    TTransferResult result = request.Finish(session_->Perform(&sink), sink);
    if (!result.Ok())
        sink.Discard();
    return result;
}

} // namespace tsv
