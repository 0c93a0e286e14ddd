/*
 * Starts a Python FTP server script as a child process and reads the command log it writes. The
 * constructor passes the served folder, credentials and log path on the command line, then blocks
 * until the script prints its port; Commands rereads the whole log on each call and CountCommands
 * filters that by prefix.
 */
#include "support/FtpServer.h"

#include "common/Text.h"
#include "support/TempFolder.h"

#include <stdexcept>
#include <unistd.h>

namespace tsv::test {

FtpServer::FtpServer(std::filesystem::path root, std::string user, std::string password,
                     bool refuseActive, bool cutOnce)
    : user_(std::move(user)), password_(std::move(password)) {
    // The log sits beside the served folder, not in it.
    log_ = root.parent_path() /
           ("ftp-commands-" + std::to_string(::getpid()) + "-" + root.filename().string() + ".log");
    const std::string script = std::string(TESSIVANE_SOURCE_DIR) + "/tests/support/ftp_server.py";
    std::vector<std::string> args{"/usr/bin/python3", script,       root.string(), user_,
                                  password_,          log_.string()};
    if (refuseActive)
        args.push_back("--refuse-active");
    if (cutOnce)
        args.push_back("--cut-once");
    process_ = std::make_unique<ChildProcess>(args, log_.string() + ".stderr");
    // The script's first line of output is the port; std::stoi throws on text that is not a
    // number, and zero or less is refused below.
    port_ = std::stoi(process_->ReadLine(std::chrono::seconds(20)));
    if (port_ <= 0)
        throw std::runtime_error("FTP server: no port");
}

std::vector<std::string> FtpServer::Commands() const {
    std::error_code ec;
    // No log file yet means no commands.
    if (!std::filesystem::exists(log_, ec))
        return {};
    return SplitLines(ReadFile(log_));
}

int FtpServer::CountCommands(const std::string& prefix) const {
    int count = 0;
    for (const std::string& command : Commands())
        count += command.starts_with(prefix) ? 1 : 0;
    return count;
}

} // namespace tsv::test
