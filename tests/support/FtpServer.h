#pragma once

#include "support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tsv::test {

// pyftpdlib on 127.0.0.1 (free port, passive and active mode) serving a folder to one user.
// It logs every command it receives; the process is ended when the object goes away.
class FtpServer {
public:
    // refuseActive: PORT and EPRT are answered with an error (an active-mode client then fails
    // on its local data socket). cutOnce: the first RETR of each file sends only its first half.
    FtpServer(std::filesystem::path root, std::string user, std::string password,
              bool refuseActive = false, bool cutOnce = false);

    int Port() const { return port_; }
    // "127.0.0.1:port", what an FTP host setting holds.
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }

    // The commands received so far ("CONNECT" for each new control connection; PASS without
    // its argument).
    std::vector<std::string> Commands() const;
    int CountCommands(const std::string& prefix) const;

private:
    std::string user_;
    std::string password_;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

} // namespace tsv::test
