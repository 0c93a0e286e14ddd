// A fetch that a bound ends (a body without end, one larger than listed, a trickle) fails as
// that fetch's failure does, and a line says which bound it was.
#include "NetworkFixture.h"
#include "common/DateTime.h"
#include "engine/Download.h"
#include "engine/DownloadNames.h"
#include "engine/Fetch.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The four fetching steps a case can drive; RunStep picks the served file and the engine call from
// this value.
enum class TStep { ModulesList, Index, ObsoleteList, Download };
// How the served body misbehaves: Endless and Trickle set a server fault in Misbehave, while
// Larger sets none and relies on the listed size being smaller than the body.
enum class TBody { Endless, Trickle, Larger };

// One row of the table: the step, the fault, what RunStep must return, and the first line expected
// in reporter.ErrorList.
struct Case {
    const char* name;
    TStep step;
    TBody body;
    bool goesOn; // the step's caller goes on without what it fetched
    const char* line;
};

// Lets gtest print a case by its name in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FetchLimitsTest : public test::NetworkFixture, public ::testing::WithParamInterface<Case> {
protected:
    FetchLimitsTest() {
        // Task mode turns failures into ErrorList lines, which the test compares.
        run.TaskMode = true;
        prog.IndexFile = "/Tessivane/mod/index.tsd";
        prog.SourceDirectory = "/Tessivane/mod/";
        prog.ProgramDirectory = local.Dir() + "module/";
        fs::create_directories(prog.ProgramDirectory);
        // The Index and Download steps write into this module folder under run.TempDir.
        fs::create_directories(run.TempDir + "0");
        // The file the served obsolete list names; it must still hold "old" after the failed
        // fetch.
        local.Write("module/old.dll", "old");
    }

    // Serves `path` (relative to the root) misbehaving as the case says.
    void Misbehave(const std::string& path, const std::string& content) {
        Serve(path, content);
        // Serve takes the path without a leading slash, the fault setters take it with one.
        if (GetParam().body == TBody::Endless)
            http.SetEndless("/" + path);
        if (GetParam().body == TBody::Trickle)
            http.SetTrickle("/" + path, 500ms);
    }

    // Runs the step; true when its caller goes on.
    bool RunStep() {
        TEngineScope scope = Scope();
        switch (GetParam().step) {
        // One module is configured first, so a failed fetch must leave the count at 1: the served
        // "Nowy" line is never merged.
        case TStep::ModulesList: {
            Misbehave("Tessivane/ModulesList.tsm", "Nowy;/n/index.tsd;n;n.exe\r\n");
            TProgList list;
            list.Add("Alpha").ActSuccess = TActSuccess::Selected;
            const bool on = FetchModulesList(scope, list);
            EXPECT_EQ(list.Count(), 1) << "nothing of the list is taken";
            return on;
        }
        case TStep::Index:
            Misbehave("Tessivane/mod/index.tsd", "mod;1.0;1;2024-05-21;\r\n");
            return FetchIndex(scope, prog, "mod", run.TempDir + "0/");
        case TStep::ObsoleteList:
            // Deletion is switched on, so old.dll surviving shows the bound stopped it, not the
            // setting.
            settings.DeleteFiles = "yes";
            Misbehave("Tessivane/mod/index.tsd-del", "old.dll\r\n");
            FetchAndDeleteOldFiles(scope, prog);
            EXPECT_EQ(local.Read("module/old.dll"), "old") << "nothing is deleted";
            return true;
        case TStep::Download: {
            // The entry lists 4 bytes while 10 000 are served; for Larger that mismatch is the
            // only bound crossed.
            TDane e{"x.dll", EncodeDateTime(2024, 5, 21, 14, 3, 0), 4, 0, 0};
            prog.FilesList.push_back(e);
            Misbehave("Tessivane/mod/x.dll", std::string(10'000, 'x'));
            DownloadFile(scope, prog, run.TempDir + "0/", 0);
            // Neither a partial nor a finished copy of the entry may remain at its download path.
            EXPECT_FALSE(fs::exists(EntryDownloadPath(run.TempDir + "0/", e)));
            return !run.StepFailed;
        }
        }
        // Reached only for a value outside the enum; keeps every path of the function returning.
        return false;
    }

    TProg prog;
};

TEST_P(FetchLimitsTest, FailsAsTheFetchDoesWithALineThatNamesTheBound) {
    EXPECT_EQ(RunStep(), GetParam().goesOn);
    ASSERT_FALSE(reporter.ErrorList.empty());
    EXPECT_EQ(reporter.ErrorList.front(), GetParam().line);
    // Nothing of the body stays behind in the temporary folder.
    std::int64_t kept = 0;
    for (const auto& e : fs::recursive_directory_iterator(run.TempDir))
        kept += e.is_regular_file() ? static_cast<std::int64_t>(e.file_size()) : 0;
    // An endless body runs far past this and every misbehaving body is at least 10 000 bytes, so
    // anything under 1024 bytes means the body was not kept.
    EXPECT_LT(kept, 1024);
}

// Modules list and obsolete list failures are warnings and their caller goes on; index and
// download failures are errors that stop it. Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Steps, FetchLimitsTest,
    ::testing::Values(
        Case{"EndlessModulesList", TStep::ModulesList, TBody::Endless, true,
             "Ostrzeżenie: Plik /Tessivane/ModulesList.tsm przekracza dopuszczalny rozmiar!"},
        Case{"EndlessIndex", TStep::Index, TBody::Endless, false,
             "Błąd: Plik /Tessivane/mod/index.tsd przekracza dopuszczalny rozmiar!"},
        Case{"TricklingIndex", TStep::Index, TBody::Trickle, false,
             "Błąd: Serwer przesyła plik /Tessivane/mod/index.tsd zbyt wolno!"},
        Case{"EndlessObsoleteList", TStep::ObsoleteList, TBody::Endless, true,
             "Ostrzeżenie: Plik /Tessivane/mod/index.tsd-del przekracza dopuszczalny rozmiar!"},
        Case{"EndlessDownload", TStep::Download, TBody::Endless, false,
             "Błąd: Plik /Tessivane/mod/x.dll przekracza dopuszczalny rozmiar!"},
        Case{"LargerDownload", TStep::Download, TBody::Larger, false,
             "Błąd: Plik /Tessivane/mod/x.dll przekracza dopuszczalny rozmiar!"},
        Case{"TricklingDownload", TStep::Download, TBody::Trickle, false,
             "Błąd: Serwer przesyła plik /Tessivane/mod/x.dll zbyt wolno!"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tsv
