// Transfers side by side with the decisions in list order, against the fault server.
#include "engine/DownloadWindow.h"

#include "NetworkFixture.h"
#include "common/DateTime.h"
#include "engine/Download.h"
#include "engine/DownloadNames.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TestHttpServer;

class DownloadWindowTest : public test::NetworkFixture {
protected:
    DownloadWindowTest() {
        prog.SourceDirectory = "/Tessivane/mod/";
        prog.ProgramDirectory = local.Dir() + "module/";
        prog.ActSuccess = TActSuccess::Selected;
        moduleTemp = run.TempDir + "0/";
        fs::create_directories(prog.ProgramDirectory);
        fs::create_directories(moduleTemp);
    }

    // `count` served files of `size` bytes each; returns their server paths in list order.
    std::vector<std::string> Files(int count, std::size_t size) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            TDane e;
            e.Nazwa = "plik" + std::to_string(i);
            e.Data = EncodeDateTime(2024, 5, 21, 14, 3, 0);
            e.Rozmiar = static_cast<std::int64_t>(size);
            paths.push_back(EntryServerPath(prog, e));
            Serve(paths.back().substr(1), std::string(size, static_cast<char>('a' + i % 26)));
            prog.FilesList.push_back(e);
        }
        prog.FilesNumber = count;
        return paths;
    }

    // What the download pass does with a window of `window`.
    bool Pass(int window) {
        TEngineScope scope = Scope();
        TDownloadWindow downloads(scope, window);
        for (std::size_t i = 0; i < prog.FilesList.size(); ++i) {
            if (!downloads.WaitForRoom(prog))
                break;
            downloads.Start(prog, moduleTemp, i);
        }
        downloads.Finish();
        return !run.StepFailed;
    }

    // Partial files anywhere under the module's temporary folder.
    int PartialFiles() const {
        int found = 0;
        for (const auto& e : fs::recursive_directory_iterator(moduleTemp))
            found += e.path().filename().string().find(".part-") != std::string::npos ? 1 : 0;
        return found;
    }

    TProg prog;
    std::string moduleTemp;
};

// The gauge counts the bytes of every running transfer on top of the decided files, never more
// than the list holds and never backwards; the pass ends with the list's bytes.
TEST_F(DownloadWindowTest, TheGaugeCountsAllRunningTransfersAndEndsAtTheListsBytes) {
    Files(9, 300 * 1024);
    ASSERT_TRUE(Pass(4));
    const std::int64_t total = 9 * 300 * 1024;
    EXPECT_EQ(transfer->Progress.ProgressBytes, total);
    ASSERT_FALSE(ui.gaugePositions.empty());
    EXPECT_TRUE(std::is_sorted(ui.gaugePositions.begin(), ui.gaugePositions.end()));
    EXPECT_LE(ui.gaugePositions.back(), total / 1024);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(fs::file_size(moduleTemp + "plik" + std::to_string(i)), 300u * 1024);
    EXPECT_EQ(PartialFiles(), 0);
}

// A transfer that stalls ends by the rate window as a single one does; the pass stops, the
// others' partial files go.
TEST_F(DownloadWindowTest, AStalledTransferTimesOutAndEndsThePass) {
    const auto paths = Files(8, 1000);
    http.SetFault(paths[1], TestHttpServer::Fault::Stall, 200, 30s);
    run.TaskMode = true; // errors as lines
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(Pass(4));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(run.StepFailed);
    EXPECT_EQ(reporter.ErrorList,
              std::vector<std::string>{"Błąd: Serwer przesyła plik " + paths[1] + " zbyt wolno!"});
    EXPECT_EQ(PartialFiles(), 0);
    EXPECT_FALSE(fs::exists(moduleTemp + "plik1"));
}

// Ending the program ends the transfers under way at their next progress event, side by side or
// one by one, however slowly their server sends: nothing partial stays.
TEST_F(DownloadWindowTest, StoppingEndsTheRunningTransfersAtOnce) {
    for (const int window : {1, 4}) {
        SCOPED_TRACE(window);
        run.StepFailed = false;
        prog.FilesList.clear();
        for (const auto& path : Files(4, 1024 * 1024))
            http.SetPaced(path, 1s); // 16 s a file
        stop = false;
        ui.onProcessEvents = [this] { stop = true; };
        const auto started = std::chrono::steady_clock::now();
        bool done = true;
        if (window > 1) {
            done = Pass(window);
        } else {
            TEngineScope scope = Scope();
            DownloadFile(scope, prog, moduleTemp, 0);
            done = !run.StepFailed;
        }
        EXPECT_FALSE(done);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_EQ(PartialFiles(), 0);
        EXPECT_FALSE(fs::exists(moduleTemp + "plik0"));
    }
}

// A question asked during the pass (it waits for a person) leaves the transfers under way moving:
// they end meanwhile, and are decided once it is answered.
TEST_F(DownloadWindowTest, TransfersMoveOnWhileAQuestionWaits) {
    // More than the connections' buffers take while nobody reads.
    constexpr std::size_t kSize = 16 * 1024 * 1024;
    const auto paths = Files(3, kSize);
    for (const auto& path : paths)
        http.SetPaced(path, 1ms);
    {
        TEngineScope scope = Scope();
        TDownloadWindow downloads(scope, 4);
        ASSERT_TRUE(ui.whileWaiting);
        for (std::size_t i = 0; i < paths.size(); ++i)
            downloads.Start(prog, moduleTemp, i);
        // The question stays open for as long as anything moves.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (ui.whileWaiting() && std::chrono::steady_clock::now() < until) {
        }
        for (const auto& path : paths)
            EXPECT_EQ(http.BytesSent(path), static_cast<std::int64_t>(kSize)) << path;
        downloads.Finish();
    }
    EXPECT_FALSE(ui.whileWaiting);
    EXPECT_FALSE(run.StepFailed);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fs::file_size(moduleTemp + "plik" + std::to_string(i)), kSize);
}

// An exception from the progress event (the windows' events may throw) crosses no libcurl frame:
// it reaches the caller with every transfer ended and no partial file left.
TEST_F(DownloadWindowTest, AnExceptionFromTheProgressEventEndsEveryTransfer) {
    Files(6, 2 * 1024 * 1024);
    struct TClosed : std::runtime_error {
        TClosed() : std::runtime_error("closed") {}
    };
    ui.onProcessEvents = [] { throw TClosed(); };
    EXPECT_THROW(Pass(4), TClosed);
    EXPECT_EQ(PartialFiles(), 0);
}

} // namespace
} // namespace tsv
