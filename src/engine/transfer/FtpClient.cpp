#include "engine/transfer/FtpClient.h"

#include "engine/transfer/Url.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tsv {

CURL* TFtpClient::Begin(std::string_view path) {
    CURL* h = session_.Begin();
    const std::string url = FtpUrl(login_.Host, path);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, login_.User.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, login_.Password.c_str());
    // One RETR or STOR with the whole path: no folder state on the connection to go stale.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    // "-": active mode offers the address of the control connection's own end.
    curl_easy_setopt(h, CURLOPT_FTPPORT, login_.Passive ? nullptr : "-");
    // A server that leaves a command unanswered stalls the transfer just as a silent body does.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(session_.Options().StallTimeout.count()));
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS,
                     static_cast<long>(session_.Options().ConnectTimeout.count()));
    return h;
}

TTransferResult TFtpClient::Finish(TTransferResult result, TTransferSink* sink) {
    if (!result.Ok()) {
        if (sink != nullptr)
            sink->Discard();
        return result;
    }
    if (session_.OnWork)
        session_.OnWork(sink != nullptr ? sink->Size() : 0, true);
    return result;
}

TTransferResult TFtpClient::FetchToMemory(std::string_view path, std::string& body) {
    TMemorySink sink(body);
    Begin(path);
    return Finish(session_.Perform(&sink), &sink);
}

TTransferResult TFtpClient::FetchToFile(std::string_view path, const std::string& localPath,
                                        std::int64_t expectedSize) {
    TFileSink sink(localPath);
    if (TTransferResult opened = sink.Open(); !opened.Ok())
        return opened;
    Begin(path);
    TTransferResult result = Finish(session_.Perform(&sink), &sink);
    if (!result.Ok())
        return result;
    return sink.Commit(expectedSize);
}

TTransferResult TFtpClient::UploadFile(const std::string& localPath, std::string_view remotePath) {
    std::FILE* file = std::fopen(localPath.c_str(), "rb");
    if (file == nullptr)
        return TTransferResult::Error("Nie można odczytać pliku " + localPath + ": " +
                                      std::strerror(errno));
    std::error_code ec;
    const auto size = std::filesystem::file_size(localPath, ec);
    CURL* h = Begin(remotePath);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    if (!ec)
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    TTransferResult result = session_.Perform(nullptr, file);
    std::fclose(file);
    if (result.Ok() && session_.OnWork)
        session_.OnWork(ec ? 0 : static_cast<std::int64_t>(size), true);
    return result;
}

} // namespace tsv
