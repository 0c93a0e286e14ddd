// The real executable's windows on a virtual X display of the test's own, driven only by the
// keyboard: xdotool types into them as a person would.
#include "support/ChildProcess.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <utime.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TestHttpServer;

constexpr std::time_t kReleaseTime = 1700000000;
// "dane/duży plik.bin" under its name on the server.
const std::string kBigFile = "/Tessivane/Vantora/files/dane/duzy_plik.bin";

// Xvfb on a display number it picks itself (it reports it on -displayfd), ended with the object.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& log)
        : xvfb_({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten",
                 "tcp"},
                log) {
        display_ = ":" + xvfb_.ReadLine(20s);
    }
    const std::string& Display() const { return display_; }

    // Runs xdotool on this display; its output.
    std::string XDoTool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        test::ProcessOptions options;
        options.env["DISPLAY"] = display_;
        options.timeout = 10s;
        return test::RunProcess(argv, options).out;
    }

    // A visible window with exactly this title other than `except`, once it is there (empty
    // after 30 s).
    std::string WaitForWindow(const std::string& title, const std::string& except = {}) const {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            std::istringstream found(
                XDoTool({"search", "--onlyvisible", "--name", "^" + title + "$"}));
            for (std::string id; std::getline(found, id);)
                if (!id.empty() && id != except)
                    return id;
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    // Gives the window the keyboard (there is no window manager) and presses `keys`.
    void Press(const std::string& window, const std::string& keys) const {
        XDoTool({"windowfocus", "--sync", window});
        XDoTool({"key", keys});
    }

private:
    test::ChildProcess xvfb_;
    std::string display_;
};

struct KeyboardWizardTest : ::testing::Test {
    test::UpdateSite site;
    std::unique_ptr<TestHttpServer> http;
    VirtualDisplay x{(site.Folder().Path() / "xvfb.log").string()};

    KeyboardWizardTest() {
        site.ReleaseFile("Vantora", "vantora", "#!/bin/sh\necho vantora 2.0\n", kReleaseTime);
        site.ReleaseFile("Vantora", "dane/duży plik.bin", std::string(3'000'000, 'd'),
                         kReleaseTime);
        site.ReleaseFile("Raporty", "raporty.cfg", "[raporty]\n", kReleaseTime);
        site.Publish("Vantora", "2.0", {"--program", "vantora", "--pack", "none"});
        site.Publish("Raporty", "1.1");
        http = std::make_unique<TestHttpServer>(site.Tree());
        site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + http->Address() +
                           "\r\nLogServer=" + http->Address() + "\r\n",
                       {"Vantora", "Raporty"});
        // An older Vantora is installed, so the prompt comes.
        const fs::path program = site.ModuleDir("Vantora") / "vantora";
        test::WriteFile(program, "#!/bin/sh\necho vantora 1.0\n");
        const utimbuf old{kReleaseTime - 86400, kReleaseTime - 86400};
        ::utime(program.c_str(), &old);
    }

    // The updater started by hand on the virtual display.
    std::future<test::ProcessResult> StartByHand(const std::vector<std::string>& words = {}) {
        auto options = site.RunOptions();
        options.env["DISPLAY"] = x.Display();
        options.env["QT_QPA_PLATFORM"] = std::nullopt;
        return std::async(std::launch::async, [argv = site.Command(words), options] {
            return test::RunProcess(argv, options);
        });
    }

    // Presses `keys` in `window` until `done` (the step it starts is under way), at most a few
    // times: a key pressed while the window is still busy is ignored by it.
    bool PressUntil(const std::string& window, const std::string& keys,
                    const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            x.Press(window, keys);
            const auto until = std::chrono::steady_clock::now() + 3s;
            while (std::chrono::steady_clock::now() < until) {
                if (done())
                    return true;
                std::this_thread::sleep_for(50ms);
            }
        }
        return false;
    }
};

bool Ended(std::future<test::ProcessResult>& run) {
    return run.wait_for(0s) == std::future_status::ready;
}

TEST_F(KeyboardWizardTest, EnterOnTheDefaultButtonsCompletesAnUpdate) {
    auto run = StartByHand();

    const std::string prompt = x.WaitForWindow("Tryb interaktywny");
    ASSERT_FALSE(prompt.empty()) << "no prompt";
    x.Press(prompt, "Return"); // "&Tak": the wizard

    const std::string wizard = x.WaitForWindow("Tessivane");
    ASSERT_FALSE(wizard.empty()) << "no wizard";
    // Welcome page: Enter compares (the results wait for the next Enter).
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] {
        return http->CountRequests("/Tessivane/Raporty/index.tsd") == 1;
    }));
    EXPECT_EQ(http->CountRequests("/Tessivane/Vantora/files/vantora"), 0);
    // Results: Enter downloads and installs; the last page follows the report.
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] {
        return http->CountRequests("/Tessivane/Vantora/files/vantora") == 1;
    }));
    // The last page: Enter ("&Zakończ") ends the program.
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] { return Ended(run); }));

    const auto result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora"),
              "#!/bin/sh\necho vantora 2.0\n");
    EXPECT_EQ(fs::file_size(site.ModuleDir("Vantora") / "dane/duży plik.bin"), 3'000'000u);
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    EXPECT_EQ(http->CountRequests("/Tessivane/log.php"), 1);
    EXPECT_FALSE(fs::exists(site.Temp() / "temp_tsd"));
}

// The one test that lets the prompt's five seconds really pass.
TEST_F(KeyboardWizardTest, NobodyAnswersThePromptAndTheAutomaticRunFollows) {
    auto run = StartByHand();
    ASSERT_FALSE(x.WaitForWindow("Tryb interaktywny").empty());
    ASSERT_EQ(run.wait_for(90s), std::future_status::ready);
    const auto result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora"),
              "#!/bin/sh\necho vantora 2.0\n");
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    EXPECT_NE(site.Log().find("pobrano wersję 2.0 programu Vantora"), std::string::npos);
}

// After a self-update ("upd") the wizard goes on at once once the prompt is answered.
TEST_F(KeyboardWizardTest, AfterASelfUpdateTheWizardStartsAtOnce) {
    auto run = StartByHand({"upd"});
    x.Press(x.WaitForWindow("Tryb interaktywny"), "Return");
    const std::string wizard = x.WaitForWindow("Tessivane");
    ASSERT_FALSE(wizard.empty());
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (http->CountRequests("/Tessivane/Raporty/index.tsd") == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(http->CountRequests("/Tessivane/Raporty/index.tsd"), 1) << "no key was pressed";
    // Results, then the last page, then the end.
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] {
        return http->CountRequests("/Tessivane/Vantora/files/vantora") == 1;
    }));
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] { return Ended(run); }));
    EXPECT_EQ(run.get().exitCode, 0);
}

TEST_F(KeyboardWizardTest, ExitConfirmedInTheMiddleOfADownloadEndsAtOnce) {
    http->SetFault(kBigFile, TestHttpServer::Fault::Stall, 500, 120s);
    auto run = StartByHand();
    x.Press(x.WaitForWindow("Tryb interaktywny"), "Return");
    const std::string wizard = x.WaitForWindow("Tessivane");
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] {
        return http->CountRequests("/Tessivane/Raporty/index.tsd") == 1;
    }));
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] { return http->CountRequests(kBigFile) == 1; }));

    // "&Wyjście" while the transfer hangs, then Enter on the question's default "Yes".
    x.Press(wizard, "alt+w");
    const auto start = std::chrono::steady_clock::now();
    const std::string question = x.WaitForWindow("Tessivane", wizard);
    ASSERT_FALSE(question.empty()) << "the window did not answer during the transfer";
    ASSERT_TRUE(PressUntil(question, "Return", [&] { return Ended(run); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    const auto result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora"),
              "#!/bin/sh\necho vantora 1.0\n");
    EXPECT_FALSE(fs::exists(site.ModuleDir("Vantora") / "dane/duży plik.bin"));
    EXPECT_EQ(http->CountRequests("/Tessivane/log.php"), 0) << "Exit writes no report";
    EXPECT_FALSE(fs::exists(site.Temp() / "temp_tsd"));
}

} // namespace
} // namespace tsv
