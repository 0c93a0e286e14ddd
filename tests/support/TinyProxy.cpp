#include "support/TinyProxy.h"

#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <stdexcept>
#include <thread>

namespace tsv::test {

TinyProxy::TinyProxy(const std::filesystem::path& workDir, std::string user, std::string password) {
    log_ = workDir / "tinyproxy.log";
    const std::filesystem::path config = workDir / "tinyproxy.conf";
    // tinyproxy takes its port from the configuration only: a port found free a moment ago may
    // be taken by a parallel test before tinyproxy binds it; tinyproxy then ends, and another
    // port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLoopbackPort();
        WriteFile(config, "Port " + std::to_string(port_) +
                              "\n"
                              "Listen 127.0.0.1\n"
                              "Timeout 30\n"
                              "MaxClients 20\n"
                              "Allow 127.0.0.1\n"
                              "LogFile \"" +
                              log_.string() +
                              "\"\n"
                              "LogLevel Info\n"
                              "BasicAuth " +
                              user + " " + password + "\n");
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", config.string()},
            (workDir / "tinyproxy.stderr").string());
        const bool listening = WaitForListener(port_, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (listening && process_->Running())
            return;
        process_.reset();
    }
    throw std::runtime_error("tinyproxy did not start");
}

std::string TinyProxy::Log() const {
    std::error_code ec;
    return std::filesystem::exists(log_, ec) ? ReadFile(log_) : std::string();
}

} // namespace tsv::test
