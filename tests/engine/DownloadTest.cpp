#include "engine/Download.h"

#include "NetworkFixture.h"
#include "common/DateTime.h"
#include "engine/DownloadNames.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

class DownloadFixture : public test::NetworkFixture {
protected:
    DownloadFixture() {
        prog.SourceDirectory = "/Tessivane/mod/";
        prog.ProgramDirectory = local.Dir() + "module/";
        moduleTemp = run.TempDir + "0/";
        fs::create_directories(prog.ProgramDirectory);
        fs::create_directories(moduleTemp);
    }

    // Adds an entry to the download list and, unless `serve` is false, serves `content` under
    // the entry's server name. Rozmiar is the content's size unless given.
    TDane& Add(const std::string& name, bool packed, const std::string& content, bool serve = true,
               std::int64_t size = -1) {
        TDane e;
        e.Nazwa = name;
        e.Data = EncodeDateTime(2024, 5, 21, 14, 3, 0);
        e.Gzip = packed ? 1 : 0;
        e.Rozmiar = size >= 0 ? size : static_cast<std::int64_t>(content.size());
        if (serve)
            Serve(EntryServerPath(prog, e).substr(1), content);
        prog.FilesList.push_back(e);
        return prog.FilesList.back();
    }

    void Download(std::size_t i) {
        TEngineScope scope = Scope();
        DownloadFile(scope, prog, moduleTemp, i);
    }

    TProg prog;
    std::string moduleTemp;
};

using DownloadTest = DownloadFixture;

TEST_F(DownloadTest, PlainAndPackedEntriesLandInTheModuleTempFolderOverHttpAndFtp) {
    for (const bool overFtp : {false, true}) {
        SCOPED_TRACE(overFtp ? "FTP" : "HTTP");
        if (overFtp)
            UseFtp();
        prog.FilesList.clear();
        transfer->Progress.ProgressBytes = 0;
        Add("bin\\x y.dll", false, "plain bytes");
        Add("Łódź\\dane (1).txt", true, "PK packed bytes");
        Download(0);
        Download(1);

        EXPECT_EQ(test::ReadFile(EntryDownloadPath(moduleTemp, prog.FilesList[0])), "plain bytes");
        EXPECT_EQ(test::ReadFile(moduleTemp + "Łódź/dane (1).txt.zip"), "PK packed bytes");
        EXPECT_TRUE(fs::is_directory(prog.ProgramDirectory + "bin"));
        EXPECT_TRUE(fs::is_directory(prog.ProgramDirectory + "Łódź"));
        EXPECT_EQ(transfer->Progress.ProgressBytes, 11 + 15);
        EXPECT_FALSE(run.StepFailed || run.FileErrorOccurred || run.ErrorOccurred);
        EXPECT_NE(prog.FilesList[0].Data, kSkipMarker);
    }
    // Server names: blanks and the like replaced, "/" separators.
    EXPECT_EQ(http.CountRequests("/Tessivane/mod/bin/x_y.dll"), 1);
    EXPECT_EQ(ftp->CountCommands("RETR /Tessivane/mod/bin/x_y.dll"), 1);
    EXPECT_TRUE(reporter.ErrorList.empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DownloadTest, AnEntryListedWithoutASizeIsFetchedWhole) {
    Add("readme.txt", false, "text the index gave no size for", true, 0);
    Download(0);
    EXPECT_FALSE(run.StepFailed);
    EXPECT_EQ(test::ReadFile(moduleTemp + "readme.txt"), "text the index gave no size for");
}

// A file that does not arrive whole stops the update, with a line that says which file and why
// (in Polish: no text of the transfer library); the run itself says it was not completed.
TEST_F(DownloadTest, AFileThatDoesNotArriveWholeStopsTheUpdateSayingWhy) {
    test::ClosedPort closed;
    const std::string down = "127.0.0.1:" + std::to_string(closed.Port());
    struct Case {
        const char* label;
        bool serve;
        std::int64_t size; // -1: the served size
        bool noServer;
        std::string cause;
    };
    const Case cases[] = {
        {"missing on the server", false, -1, false,
         "serwer " + http.Address() + " odpowiedział kodem HTTP 404"},
        {"size differs from the list", true, 99, false,
         "serwer " + http.Address() +
             " przesłał plik o innej wielkości lub treści, niż oczekiwano"},
        {"no server", true, -1, true, "serwer " + down + " odmówił połączenia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        run.StepFailed = false;
        reporter.ErrorList.clear();
        ui.messages.clear();
        prog.FilesList.clear();
        transfer->Progress.ProgressBytes = 0;
        transfer->IdHTTP.SetServerAddress(c.noServer ? down : http.Address());
        Add("lib.dll", false, "content", c.serve, c.size);
        Download(0);
        EXPECT_TRUE(run.StepFailed);
        EXPECT_FALSE(fs::exists(moduleTemp + "lib.dll"));
        EXPECT_EQ(transfer->Progress.ProgressBytes, 0);
        EXPECT_NE(prog.FilesList[0].Data, kSkipMarker);
        const std::string failed =
            "Błąd: Nieokreślony błąd podczas pobierania pliku /Tessivane/mod/lib.dll!";
        const std::string because = "Przyczyna: " + c.cause + ".";
        EXPECT_EQ(reporter.ErrorList, (std::vector<std::string>{failed, because}));
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, failed + "\n" + because);
    }
    EXPECT_FALSE(run.FileErrorOccurred);
}

// The local end of the connection cannot be bound: the run mode, the file and the user decide.
// "{m}" in the texts stands for what the transfer ran into, in Polish; only the debug box shows
// the transfer's own message.
struct BindCase {
    const char* label;
    bool task;
    bool debug;
    const char* name;
    bool packed;
    int answer; // -1: no question expected; 1 Yes (abort), 0 No (skip the file)
    bool stepFailed;
    bool fileError;
    bool skipped;
    bool done;
    std::string line;     // expected ErrorList line, empty for none
    std::string question; // expected question, empty for none
    const char* debugPrefix;
};
// Test names and failure messages show the case by its label.
void PrintTo(const BindCase& c, std::ostream* os) {
    *os << c.label;
}

class DownloadBindTest : public DownloadFixture, public ::testing::WithParamInterface<BindCase> {};

std::string Fill(std::string text, const std::string& message) {
    if (const auto at = text.find("{m}"); at != std::string::npos)
        text.replace(at, 3, message);
    return text;
}

TEST_P(DownloadBindTest, DecidesBetweenSkippingAndStopping) {
    const BindCase& c = GetParam();
    run.TaskMode = c.task;
    run.DebugMode = c.debug;
    test::ClosedPort occupied;
    MakeTransfer(occupied.Port());
    std::string probe;
    const TTransferResult expected = transfer->IdHTTP.FetchToMemory("/probe", probe);
    ASSERT_EQ(expected.Failure, TFailure::BindFailure) << expected.Message;
    if (c.answer >= 0)
        ui.answers.push_back(c.answer == 1);
    TDane& e = Add(c.name, c.packed, "bytes");
    const TDateTime date = e.Data;

    Download(0);
    EXPECT_EQ(run.StepFailed, c.stepFailed);
    EXPECT_EQ(run.FileErrorOccurred, c.fileError);
    EXPECT_EQ(prog.FilesList[0].Data, c.skipped ? kSkipMarker : date);
    EXPECT_EQ(transfer->Progress.ProgressBytes, c.done ? 5 : 0);
    const std::string cause = "nie można użyć lokalnego portu połączenia";
    const std::vector<std::string> lines =
        c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{Fill(c.line, cause)};
    EXPECT_EQ(reporter.ErrorList, lines);
    if (c.question.empty()) {
        EXPECT_TRUE(ui.questions.empty());
    } else {
        ASSERT_EQ(ui.questions.size(), 1u);
        EXPECT_EQ(ui.questions[0], Fill(c.question, cause));
        EXPECT_EQ(ui.questionCaptions[0], "Błąd programu");
    }
    if (c.debugPrefix) {
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.debugPrefix + expected.Message);
    } else {
        EXPECT_TRUE(ui.messages.empty());
    }
    EXPECT_FALSE(run.ErrorOccurred);
}

const std::string kAsk = "!\nCzy chcesz przerwać instalację?";

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadBindTest,
    ::testing::Values(
        // label, task, debug, name, packed, answer, stepFailed, fileError, skipped, done
        BindCase{"AutoOtherFileIsSkippedWithAWarning", true, false, "readme.txt", false, -1, false,
                 false, true, false, "Ostrzeżenie HTTP {m} na pliku readme.txt!", "", nullptr},
        BindCase{"AutoExeStops", true, false, "bin\\tool.EXE", false, -1, true, true, true, false,
                 "Błąd HTTP {m} na pliku bin\\tool.EXE!", "", nullptr},
        BindCase{"AutoPackedDllStops", true, false, "lib.dll", true, -1, true, true, true, false,
                 "Błąd HTTP {m} na pliku lib.dll.zip!", "", nullptr},
        BindCase{"AutoPackedDebug", true, true, "readme.txt", true, -1, false, false, true, false,
                 "Ostrzeżenie HTTP {m} na pliku readme.txt.zip!", "", "Błąd 8: "},
        BindCase{"WizardYesAborts", false, false, "readme.txt", false, 1, true, false, false, false,
                 "", "Błąd HTTP {m} na pliku readme.txt" + kAsk, nullptr},
        BindCase{"WizardNoSkipsPlain", false, true, "tool.exe", false, 0, false, true, true, true,
                 "Błąd HTTP {m} na pliku tool.exe!", "Błąd HTTP {m} na pliku tool.exe" + kAsk,
                 "Błąd 6: "},
        BindCase{"WizardNoSkipsPacked", false, false, "lib.dll", true, 0, false, true, true, true,
                 "", "Błąd {m} na pliku lib.dll" + kAsk, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// A socket failure (here: the FTP server refuses active mode, so there is no data socket).
// The file did not arrive, so it never counts as done, not even in debug mode.
struct SocketCase {
    const char* label;
    bool task;
    bool debug;
    bool packed;
    bool line; // "Błąd: Błąd połączenia z serwerem!" recorded
    const char* debugPrefix;
};
// Test names and failure messages show the case by its label.
void PrintTo(const SocketCase& c, std::ostream* os) {
    *os << c.label;
}

class DownloadSocketTest : public DownloadFixture,
                           public ::testing::WithParamInterface<SocketCase> {};

TEST_P(DownloadSocketTest, StopsTheUpdateEvenInDebugMode) {
    const SocketCase& c = GetParam();
    run.TaskMode = c.task;
    run.DebugMode = c.debug;
    UseFtp(/*passiveMode=*/false, /*refuseActive=*/true);
    std::string probe;
    const TTransferResult expected = transfer->IdFTP.FetchToMemory("probe", probe);
    ASSERT_EQ(expected.Failure, TFailure::SocketFailure) << expected.Message;
    fs::create_directories(prog.ProgramDirectory + "bin");
    test::WriteFile(prog.ProgramDirectory + "bin/old.dll", "old");
    Add("bin\\old.dll", c.packed, "new");

    Download(0);
    EXPECT_TRUE(run.StepFailed);
    EXPECT_EQ(transfer->Progress.ProgressBytes, 0);
    EXPECT_FALSE(fs::exists(EntryDownloadPath(moduleTemp, prog.FilesList[0])));
    std::vector<std::string> shown;
    for (const auto& m : ui.messages)
        shown.push_back(m.text);
    std::vector<std::string> expectShown;
    if (c.debugPrefix)
        expectShown.push_back(c.debugPrefix + expected.Message);
    const std::string line = "Błąd: Błąd połączenia z serwerem!";
    const std::string because =
        "Przyczyna: błąd połączenia z serwerem " + transfer->IdFTP.Login().Host + ".";
    // The wizard shows the line and its cause in one box; both runs list them for the log.
    if (c.line && !c.task)
        expectShown.push_back(line + "\n" + because);
    EXPECT_EQ(shown, expectShown);
    const std::vector<std::string> listed =
        c.line ? std::vector<std::string>{line, because} : std::vector<std::string>{};
    EXPECT_EQ(reporter.ErrorList, listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadSocketTest,
    ::testing::Values(SocketCase{"AutoPlain", true, false, false, true, nullptr},
                      SocketCase{"AutoPlainDebug", true, true, false, true, "Błąd 5: "},
                      SocketCase{"AutoPackedHasNoLine", true, false, true, false, nullptr},
                      SocketCase{"WizardPackedDebug", false, true, true, true, "Błąd 7: "}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace tsv
