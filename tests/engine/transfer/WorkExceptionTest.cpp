// A progress handler runs inside libcurl and may run any window code; what it throws must reach
// the caller of the transfer unchanged, without unwinding through libcurl, leaving no file
// behind and the client ready for the next transfer.
#include "engine/transfer/FtpClient.h"
#include "engine/transfer/HttpClient.h"
#include "engine/transfer/Progress.h"
#include "support/FtpServer.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace tsv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Not a std::exception: whatever a handler throws has to come through.
struct TWindowGone {
    int Code = 0;
};

// Pending events fail once, as soon as FailNow says so.
class FailingUi : public test::ScriptedUi {
public:
    void ProcessEvents() override {
        ScriptedUi::ProcessEvents();
        if (FailNow && FailNow()) {
            FailNow = nullptr;
            throw TWindowGone{7};
        }
    }
    std::function<bool()> FailNow;
};

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A clock that moves a second each time it is read.
class SteppingClock final : public TClock {
public:
    std::chrono::system_clock::time_point WallNow() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point SteadyNow() const override { return now_ += 1s; }

private:
    mutable std::chrono::steady_clock::time_point now_{};
};

// The clients' work events go to the gauge and the pending events as in TTransfer; the clock
// moves a second a call so that every call reaches the window.
class WorkExceptionTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kSize = 16 * 1024 * 1024;

    WorkExceptionTest() : progress(ui, clock) {
        options.ConnectTimeout = 5s;
        options.StallTimeout = 2s;
    }

    TWorkEvent Work() {
        return [this](std::int64_t n, bool f) {
            bytes = n;
            final = f;
            progress.IdHTTPWork(n, f);
        };
    }

    // Fail while the transfer is under way, with part of the bytes moved.
    void FailMidway() {
        ui.FailNow = [this] { return !final && bytes > 0; };
    }

    // Runs `transfer`, which must end with the window's exception thrown from inside libcurl.
    template <typename F> void ExpectFailureFromInside(F&& transfer) {
        bool caught = false;
        try {
            transfer();
        } catch (const TWindowGone& gone) {
            caught = gone.Code == 7;
        }
        EXPECT_TRUE(caught);
        EXPECT_FALSE(final) << "thrown from the last count, after libcurl";
        EXPECT_GT(bytes, 0);
        EXPECT_LT(bytes, kSize) << "the whole transfer was done before the failure";
    }

    TClientOptions options;
    SteppingClock clock;
    FailingUi ui;
    TProgress progress;
    std::int64_t bytes = 0;
    bool final = false;
    test::TempFolder local;
};

TEST_F(WorkExceptionTest, HttpFetchesEndWithTheHandlersExceptionAndLeaveNothing) {
    test::TempFolder served;
    const std::string big(kSize, 'b');
    served.Write("Vantora/big.dll", big);
    test::TestHttpServer server(served.Path());
    THttpClient client(options);
    client.SetServerAddress(server.Address());
    client.OnWork() = Work();

    // A new file: nothing of it may appear.
    FailMidway();
    ExpectFailureFromInside(
        [&] { static_cast<void>(client.FetchToFile("/Vantora/big.dll", local.Dir() + "a.dll")); });
    EXPECT_TRUE(NamesIn(local.Path()).empty());

    // An existing file keeps its content.
    local.Write("old.dll", "old");
    FailMidway();
    ExpectFailureFromInside([&] {
        static_cast<void>(client.FetchToFile("/Vantora/big.dll", local.Dir() + "old.dll", kSize));
    });
    EXPECT_EQ(NamesIn(local.Path()), std::vector<std::string>{"old.dll"});
    EXPECT_EQ(local.Read("old.dll"), "old");

    // A body in memory is dropped.
    std::string body = "stale";
    FailMidway();
    ExpectFailureFromInside(
        [&] { static_cast<void>(client.FetchToMemory("/Vantora/big.dll", body)); });
    EXPECT_TRUE(body.empty()) << body.size();

    // The same client goes on as if nothing had happened.
    const TTransferResult again = client.FetchToFile("/Vantora/big.dll", local.Dir() + "old.dll");
    ASSERT_TRUE(again.Ok()) << again.Message;
    EXPECT_TRUE(final);
    EXPECT_EQ(local.Read("old.dll"), big);
    ASSERT_TRUE(client.FetchToMemory("/Vantora/big.dll", body).Ok());
    EXPECT_EQ(body.size(), big.size());
    EXPECT_EQ(NamesIn(local.Path()), std::vector<std::string>{"old.dll"});

    // Failing on the last count, after libcurl is done, leaves nothing either.
    ui.FailNow = [this] { return final; };
    EXPECT_THROW(client.FetchToFile("/Vantora/big.dll", local.Dir() + "b.dll"), TWindowGone);
    EXPECT_EQ(NamesIn(local.Path()), std::vector<std::string>{"old.dll"});
}

TEST_F(WorkExceptionTest, FtpTransfersEndWithTheHandlersExceptionAndStayUsable) {
    test::TempFolder served;
    const std::string big(kSize, 'f');
    served.Write("root/Vantora/big.dll", big);
    test::FtpServer server(served.Path() / "root", "vantora", "s3cret");
    TFtpClient client(options);
    client.SetLogin({server.Host(), server.User(), server.Password(), true});
    client.OnWork() = Work();

    FailMidway();
    ExpectFailureFromInside(
        [&] { static_cast<void>(client.FetchToFile("Vantora/big.dll", local.Dir() + "a.dll")); });
    EXPECT_TRUE(NamesIn(local.Path()).empty());

    const auto upload = local.Write("up/report.txt", big);
    FailMidway();
    ExpectFailureFromInside(
        [&] { static_cast<void>(client.UploadFile(upload.string(), "Vantora/report.txt")); });

    const TTransferResult fetched = client.FetchToFile("Vantora/big.dll", local.Dir() + "a.dll");
    ASSERT_TRUE(fetched.Ok()) << fetched.Message;
    EXPECT_EQ(local.Read("a.dll"), big);
    const TTransferResult uploaded = client.UploadFile(upload.string(), "Vantora/report.txt");
    ASSERT_TRUE(uploaded.Ok()) << uploaded.Message;
    EXPECT_EQ(served.Read("root/Vantora/report.txt"), big);
}

} // namespace
} // namespace tsv
