// The real executable's windows on a virtual X display of the test's own, driven only by the
// keyboard: xdotool types into them as a person would.
#include "platform/Cron.h"
#include "scheduling/ScheduledTask.h"
#include "startup/IniFile.h"
#include "support/ChildProcess.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <thread>
#include <unistd.h>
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
    // after `wait`).
    std::string WaitForWindow(const std::string& title, const std::string& except = {},
                              std::chrono::milliseconds wait = 30s) const {
        const auto until = std::chrono::steady_clock::now() + wait;
        do {
            std::istringstream found(
                XDoTool({"search", "--onlyvisible", "--name", "^" + title + "$"}));
            for (std::string id; std::getline(found, id);)
                if (!id.empty() && id != except)
                    return id;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < until);
        return {};
    }

    // Waits up to 30 s until the window with this title and id is no longer shown.
    bool WaitUntilClosed(const std::string& title, const std::string& window) const {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            const std::string shown =
                XDoTool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (shown.find(window) == std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Gives the window the keyboard (there is no window manager) and presses `keys` (key
    // names separated by blanks) in turn.
    void Press(const std::string& window, const std::string& keys) const {
        XDoTool({"windowfocus", "--sync", window});
        std::vector<std::string> args = {"key", "--delay", "50"};
        std::istringstream names(keys);
        for (std::string name; names >> name;)
            args.push_back(name);
        XDoTool(args);
    }
    // The same, typing `text`.
    void Type(const std::string& window, const std::string& text) const {
        XDoTool({"windowfocus", "--sync", window});
        XDoTool({"type", text});
    }

private:
    test::ChildProcess xvfb_;
    std::string display_;
};

struct KeyboardWizardTest : ::testing::Test {
    test::UpdateSite site;
    std::unique_ptr<TestHttpServer> http;
    VirtualDisplay x{(site.Folder().Path() / "xvfb.log").string()};
    std::size_t bigFileSize;

    // `bigFile`: the size of "dane/duży plik.bin".
    explicit KeyboardWizardTest(std::size_t bigFile = 3'000'000) : bigFileSize(bigFile) {
        site.ReleaseFile("Vantora", "vantora", "#!/bin/sh\necho vantora 2.0\n", kReleaseTime);
        site.ReleaseFile("Vantora", "dane/duży plik.bin", std::string(bigFile, 'd'), kReleaseTime);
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
    // The settings opened from their button (Tab, Tab, Space) and left: that button had the
    // keyboard, yet Enter is Next.
    x.Press(wizard, "Tab Tab space");
    const std::string settings = x.WaitForWindow("Ustawienia...");
    ASSERT_FALSE(settings.empty());
    x.Press(settings, "Escape");
    ASSERT_TRUE(x.WaitUntilClosed("Ustawienia...", settings));
    // Welcome page: Enter compares (the results wait for the next Enter).
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] {
        return http->CountRequests("/Tessivane/Raporty/index.tsd") == 1;
    })) << "Enter did not compare";
    EXPECT_TRUE(x.WaitForWindow("Ustawienia...", {}, 0s).empty()) << "Enter reopened the settings";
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

// The settings, proxy and task dialogs from the wizard, by keyboard alone: Tab, Space, arrows,
// mnemonics, typing, Enter and Escape.
TEST_F(KeyboardWizardTest, SettingsProxyAndTaskByKeyboard) {
    const fs::path cron = site.Folder().Path() / "cron";
    site.Env["TESSIVANE_CRON_DIR"] = cron.string();
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    auto run = StartByHand();
    x.Press(x.WaitForWindow("Tryb interaktywny"), "Return");
    const std::string wizard = x.WaitForWindow("Tessivane");
    ASSERT_FALSE(wizard.empty());

    x.Press(wizard, "alt+u");
    const std::string settings = x.WaitForWindow("Ustawienia...");
    ASSERT_FALSE(settings.empty()) << "\"&Ustawienia\" opened nothing";
    // Obsolete files kept; the proxy dialog (Tab, Tab: its button), host and port, "&Zapisz".
    x.Press(settings, "space Tab Tab space");
    const std::string proxy = x.WaitForWindow("Ustawienia serwera proxy");
    ASSERT_FALSE(proxy.empty());
    x.Type(proxy, "127.0.0.1");
    x.Press(proxy, "Tab");
    x.Type(proxy, "3128");
    x.Press(proxy, "alt+z");
    ASSERT_TRUE(x.WaitUntilClosed("Ustawienia serwera proxy", proxy));
    // FTP (the arrow within the protocol buttons), then past Zapisz and Anuluj to the task.
    x.Press(settings, "Tab Right Tab Tab Tab space");
    const std::string task = x.WaitForWindow("Ustawienia zadania...");
    ASSERT_FALSE(task.empty());
    // 6:30, the user after the host's "\", a password, Monday and Wednesday; Enter is OK.
    x.Press(task, "ctrl+a BackSpace 6 Tab ctrl+a BackSpace 3 0 Tab End");
    x.Type(task, user);
    x.Press(task, "Tab");
    x.Type(task, "tajne");
    x.Press(task, "Tab Tab space Tab Tab space Return");
    const std::string added = x.WaitForWindow("Informacja");
    ASSERT_FALSE(added.empty()) << "no confirmation";
    x.Press(added, "Return");
    if (!platform::CronDaemonInstalled())
        x.Press(x.WaitForWindow("Ostrzeżenie"), "Return");
    ASSERT_TRUE(x.WaitUntilClosed("Ustawienia zadania...", task));
    x.Press(settings, "alt+z");

    const auto ini = [&] { return TIniFile((site.App() / "Tessivane.ini").string()); };
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (ini().ReadString("Main", "DeleteFiles", "") != "no" &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ini().ReadString("Main", "DeleteFiles", ""), "no");
    EXPECT_EQ(ini().ReadString("Main", "UpdateProtocol", ""), "FTP");
    EXPECT_EQ(ini().ReadString("Proxy", "Adres", ""), "127.0.0.1");
    EXPECT_EQ(ini().ReadString("Proxy", "Port", ""), "3128");
    EXPECT_EQ(ini().ReadString("Proxy", "UseServer", ""), "0");
    const std::string job = test::ReadFile(cron / "Tessivane");
    EXPECT_NE(job.find("\n30 6 * * 1,3 " + user + " cd '" + site.App().string() + "/'"),
              std::string::npos)
        << job;
    EXPECT_EQ(job.find("tajne"), std::string::npos);

    // "&Wyjście", and Enter on the question's "Yes".
    x.Press(wizard, "alt+w");
    ASSERT_TRUE(
        PressUntil(x.WaitForWindow("Tessivane", wizard), "Return", [&] { return Ended(run); }));
    EXPECT_EQ(run.get().exitCode, 0);
}

// A file larger than what the connection's buffers hold while nobody reads it.
struct HeldExitQuestionTest : KeyboardWizardTest {
    HeldExitQuestionTest() : KeyboardWizardTest(40'000'000) {}
};

// "&Wyjście" during a download, the question held open: the download goes on meanwhile (all of
// the file leaves the server while the question waits, far more than any buffer holds), and
// "Nie" lets the run go on as if nothing was asked: it ends installed, with its log line.
TEST_F(HeldExitQuestionTest, TheDownloadGoesOnWhileExitIsAskedAndNoEndsInstalled) {
    http->SetHeld(kBigFile);
    auto run = StartByHand();
    x.Press(x.WaitForWindow("Tryb interaktywny"), "Return");
    const std::string wizard = x.WaitForWindow("Tessivane");
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] {
        return http->CountRequests("/Tessivane/Raporty/index.tsd") == 1;
    }));
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] { return http->BytesSent(kBigFile) > 0; }));

    x.Press(wizard, "alt+w");
    const std::string question = x.WaitForWindow("Tessivane", wizard);
    ASSERT_FALSE(question.empty()) << "no question";
    // Only now does the server send more than the first piece.
    http->Release(kBigFile);
    const auto size = static_cast<std::int64_t>(bigFileSize);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (http->BytesSent(kBigFile) < size && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(http->BytesSent(kBigFile), size) << "the download stood still behind the question";
    EXPECT_FALSE(x.XDoTool({"search", "--onlyvisible", "--name", "^Tessivane$"}).empty());
    EXPECT_FALSE(Ended(run));

    // "Nie" (the button after the default "Tak").
    x.Press(question, "Tab space");
    ASSERT_TRUE(x.WaitUntilClosed("Tessivane", question));
    // The last page follows the report; Enter ("&Zakończ") ends the program.
    const auto reported = std::chrono::steady_clock::now() + 60s;
    while (http->CountRequests("/Tessivane/log.php") == 0 &&
           std::chrono::steady_clock::now() < reported)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(PressUntil(wizard, "Return", [&] { return Ended(run); }));
    const auto result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(fs::file_size(site.ModuleDir("Vantora") / "dane/duży plik.bin"), bigFileSize);
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora"),
              "#!/bin/sh\necho vantora 2.0\n");
    EXPECT_NE(site.Log().find("pobrano wersję 2.0 programu Vantora"), std::string::npos)
        << site.Log();
    EXPECT_EQ(http->CountRequests(kBigFile), 1);
    EXPECT_EQ(http->CountRequests("/Tessivane/log.php"), 1);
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

    // "&Wyjście" while the transfer hangs, then Enter on the question's default "Yes": the
    // process ends without waiting for the hung transfer (the rate window would take 60 s).
    x.Press(wizard, "alt+w");
    const std::string question = x.WaitForWindow("Tessivane", wizard);
    ASSERT_FALSE(question.empty()) << "the window did not answer during the transfer";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PressUntil(question, "Return", [&] { return Ended(run); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the exit waited for the transfer";
    const auto result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora"),
              "#!/bin/sh\necho vantora 1.0\n");
    EXPECT_FALSE(fs::exists(site.ModuleDir("Vantora") / "dane/duży plik.bin"));
    // What the download had written beside the module's files goes with the exit.
    for (const auto& e : fs::recursive_directory_iterator(site.ModuleDir("Vantora")))
        EXPECT_EQ(e.path().filename().string().find(".tsv-"), std::string::npos) << e.path();
    EXPECT_EQ(http->CountRequests("/Tessivane/log.php"), 0) << "Exit writes no report";
    EXPECT_FALSE(fs::exists(site.Temp() / "temp_tsd"));
}

} // namespace
} // namespace tsv
