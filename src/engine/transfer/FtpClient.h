#pragma once

#include "common/Sha256.h"
#include "engine/transfer/ClientOptions.h"
#include "engine/transfer/TransferResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tsv {

struct TDirectTarget;

class TCurlSession;
class TTransferSink;

// Where and as whom the FTP client logs in.
struct TFtpLogin {
    std::string Host; // host[:port]
    std::string User;
    std::string Password;
    bool Passive = true;
};

// The update server's FTP client (IdFTP): IPv4, binary, passive or active. The first transfer
// connects and logs in; the control connection then stays open for the following transfers
// until Disconnect. Paths are relative to the login folder unless they begin with "/". FTP
// transfers always go straight to the server, never through the HTTP proxy.
class TFtpClient {
public:
    explicit TFtpClient(const TClientOptions& options = {});
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Takes effect with the next connection; a login to another host or as another user opens
    // a new one by itself.
    void SetLogin(const TFtpLogin& login) { login_ = login; }
    const TFtpLogin& Login() const { return login_; }

    // RETR `path` into `body` (cleared first; empty after a failure), at most the fetch limit.
    TTransferResult FetchToMemory(std::string_view path, std::string& body);
    // RETR into the local file `localPath` through a temporary sibling, replacing the file only
    // when complete and, with expectedSize >= 0, of that size (without one, up to the fetch
    // limit); the transfer stops at the first byte beyond. After a failure no file of that
    // name has been created or changed. A transfer that breaks off after bytes arrived goes on
    // from them with REST (TResume).
    // With `expectedSha256` the body is hashed as it arrives and must have that digest too; a
    // wrong size or digest is marked ContentMismatch.
    // With `direct` the body goes straight into the file made beforehand that it holds
    // (TDirectTarget); `localPath` then only names it in messages.
    TTransferResult FetchToFile(std::string_view path, const std::string& localPath,
                                std::int64_t expectedSize = -1,
                                const TSha256* expectedSha256 = nullptr,
                                TDirectTarget* direct = nullptr);
    // STOR the local file at `remotePath` (its folder must exist on the server).
    TTransferResult UploadFile(const std::string& localPath, std::string_view remotePath);

    bool Connected() const;
    void Disconnect();

    // IdFTPWork: bytes of the current transfer so far.
    TWorkEvent& OnWork();

private:
    TTransferResult Finish(TTransferResult result, TTransferSink* sink);

    std::unique_ptr<TCurlSession> session_;
    TFtpLogin login_;
};

} // namespace tsv
