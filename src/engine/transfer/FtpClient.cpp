#include "engine/transfer/FtpClient.h"

#include "engine/transfer/CurlInternal.h"
#include "engine/transfer/Url.h"
#include "platform/Descriptor.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>

namespace tsv {
namespace {

// The session's handle set up for one RETR or STOR of `path` as `login`.
CURL* BeginFtp(TCurlSession& session, const TFtpLogin& login, std::string_view path) {
    CURL* h = session.Begin();
    const std::string url = FtpUrl(login.Host, path);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, login.User.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, login.Password.c_str());
    // One RETR or STOR with the whole path: no folder state on the connection to go stale.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    // "-": active mode offers the address of the control connection's own end.
    curl_easy_setopt(h, CURLOPT_FTPPORT, login.Passive ? nullptr : "-");
    // A server that leaves a command unanswered stalls the transfer just as a silent body does.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(session.Options().StallTimeout.count()));
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS,
                     static_cast<long>(session.Options().ConnectTimeout.count()));
    return h;
}

} // namespace

TFtpClient::TFtpClient(const TClientOptions& options)
    : session_(std::make_unique<TCurlSession>(options)) {}

TFtpClient::~TFtpClient() = default;

bool TFtpClient::Connected() const {
    return session_->Connected();
}

void TFtpClient::Disconnect() {
    session_->Disconnect();
}

TWorkEvent& TFtpClient::OnWork() {
    return session_->OnWork;
}

TTransferResult TFtpClient::Finish(TTransferResult result, TTransferSink* sink) {
    if (result.Ok() && session_->OnWork)
        session_->OnWork(sink != nullptr ? sink->Size() : 0, true);
    return result;
}

TTransferResult TFtpClient::FetchToMemory(std::string_view path, std::string& body) {
    TMemorySink sink(body, session_->Options().FetchLimit);
    BeginFtp(*session_, login_, path);
    TTransferResult result = Finish(session_->Perform(&sink), &sink);
    if (!result.Ok())
        sink.Discard();
    return result;
}

TTransferResult TFtpClient::FetchToFile(std::string_view path, const std::string& localPath,
                                        std::int64_t expectedSize, const TSha256* expectedSha256,
                                        TDirectTarget* direct) {
    const TClientOptions& options = session_->Options();
    TFileSink sink(localPath, expectedSize, options.FetchLimit, expectedSha256, direct);
    if (TTransferResult opened = sink.Open(); !opened.Ok())
        return opened;
    TResume resume(options, false);
    return FetchResuming(
        options, sink, resume, session_->OnWork, [&](const TContinuation& next, bool& refused) {
            CURL* h = BeginFtp(*session_, login_, path);
            if (next.From > 0) {
                // REST: the server sends the file from there on.
                curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(next.From));
                session_->ResumeFrom = next.From;
            }
            TTransferResult result = Finish(session_->Perform(&sink), &sink);
            // A server that cannot start in the middle sends the file again from its start.
            refused = session_->LastCode() == CURLE_FTP_COULDNT_USE_REST ||
                      session_->LastCode() == CURLE_BAD_DOWNLOAD_RESUME;
            return result;
        });
}

TTransferResult TFtpClient::UploadFile(const std::string& localPath, std::string_view remotePath) {
    const platform::TUniqueFd file = platform::OpenForReading(localPath);
    if (!file.Valid())
        return TTransferResult::Error("Nie można odczytać pliku " + localPath + ": " +
                                          std::strerror(errno),
                                      TCause::LocalFile);
    const auto size = platform::RegularFileSize(file.Get());
    CURL* h = BeginFtp(*session_, login_, remotePath);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    if (size)
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*size));
    TTransferResult result = session_->Perform(nullptr, file.Get());
    if (result.Ok() && session_->OnWork)
        session_->OnWork(size.value_or(0), true);
    return result;
}

} // namespace tsv
