/*
 * Gets update-server files and report URLs over HTTP by building each GET as a THttpRequest on the
 * one TCurlSession the client owns, which also holds its options, connection state and progress
 * event. FetchToMemory and Get go through Run, which finishes the request and drops the sink on
 * failure. FetchToFile opens a file sink first, then lets FetchResuming repeat attempts, each a
 * new request whose reply status and validator feed TResume.
 */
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
    // A file that cannot be opened fails here, before any request is sent.
    if (TTransferResult opened = sink.Open(); !opened.Ok())
        return opened;
    const std::string url = HttpUrl(serverAddress_, path);
    TResume resume(options, true);
    // With a direct target already holding bytes, resume assumes its stored validator; the
    // target's Learned hook gets the first reply's validator.
    PrepareKept(sink, *session_, resume);
    return FetchResuming(
        options, sink, resume, session_->OnWork, [&](const TContinuation& next, bool& refused) {
            THttpRequest request(*session_, url, proxy_, caFile_, next);
            TTransferResult result = request.Finish(session_->Perform(&sink), sink);
            // This attempt's status and validator let the next attempt guard its Range with
            // If-Range.
            resume.Learn(session_->Reply.Status, request.Validator());
            // The session's RangeRefused verdict goes back to FetchResuming through `refused`.
            refused = session_->RangeRefused();
            return result;
        });
}

TTransferResult THttpClient::Get(std::string_view host, std::string_view path, const TQuery& query,
                                 std::string& body) {
    TMemorySink sink(body, session_->Options().FetchLimit);
    return Run(HttpUrl(host, path, query), sink);
}

TTransferResult THttpClient::Run(const std::string& url, TTransferSink& sink) {
    THttpRequest request(*session_, url, proxy_, caFile_);
    TTransferResult result = request.Finish(session_->Perform(&sink), sink);
    // A failed single attempt is not resumed, so its partial content is dropped.
    if (!result.Ok())
        sink.Discard();
    return result;
}

} // namespace tsv
