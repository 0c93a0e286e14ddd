#pragma once

#include "engine/EngineScope.h"
#include "support/FakeClock.h"
#include "support/FtpServer.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace tsv::test {

// The engine's network steps against real loopback peers: an HTTP server always, an FTP server
// on request, both serving served.Path(); local.Dir() holds the module folder and TempDir.
class NetworkFixture : public ::testing::Test {
protected:
    NetworkFixture()
        : root(served.Path() / "root"), http((std::filesystem::create_directories(root), root)) {
        run.TempDir = local.Dir() + "temp/";
        std::filesystem::create_directories(run.TempDir);
        MakeTransfer();
    }

    // A fresh transfer; localPort != 0 binds every connection's local end to that port.
    void MakeTransfer(int localPort = 0) {
        TClientOptions options;
        options.ConnectTimeout = std::chrono::seconds(5);
        options.StallTimeout = std::chrono::seconds(2);
        // Small enough that an endless body is cut in a moment.
        options.FetchLimit = 8 * 1024 * 1024;
        options.LocalPort = localPort;
        options.Stop = &stop;
        transfer = std::make_unique<TTransfer>(ui, options);
        transfer->IdHTTP.SetServerAddress(http.Address());
        if (ftp)
            transfer->IdFTP.SetLogin({ftp->Host(), ftp->User(), ftp->Password(), passive});
    }

    // Switches the run to FTP (passive unless said otherwise) against a fresh FTP server.
    void UseFtp(bool passiveMode = true, bool refuseActive = false) {
        passive = passiveMode;
        ftp = std::make_unique<FtpServer>(root, "vantora", "pw", refuseActive);
        settings.UpdateProtocol = "FTP";
        transfer->IdFTP.SetLogin({ftp->Host(), ftp->User(), ftp->Password(), passive});
    }

    // Writes a served file (path relative to the server's root, "/" separators).
    void Serve(const std::string& path, const std::string& content) {
        served.Write("root/" + path, content);
    }

    TEngineScope Scope() { return {settings, *transfer, reporter, run, ui, clock}; }

    TempFolder served;
    TempFolder local;
    std::filesystem::path root;
    TestHttpServer http;
    std::unique_ptr<FtpServer> ftp;
    bool passive = true;
    FakeClock clock;
    ScriptedUi ui;
    std::atomic<bool> stop{false}; // the program is ending: transfers end
    TSettings settings;
    TRunState run;
    TReporter reporter{ui, run};
    std::unique_ptr<TTransfer> transfer;
};

} // namespace tsv::test
