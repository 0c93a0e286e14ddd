// A large file whose download failed stays beside its target, with a record of what it is the
// start of; the next run that wants the same file goes on from its length, and any other such
// copy goes. Nothing partial is ever installed.
#include "engine/KeptPartials.h"

#include "NetworkFixture.h"
#include "common/DateTime.h"
#include "engine/Download.h"
#include "engine/DownloadNames.h"
#include "formats/PartialDownload.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <utime.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = kKeptPartialMinSize + 4099;

std::string Content() {
    std::string content(kSize, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : content) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return content;
}

struct KeptPartialsTest : test::NetworkFixture {
    TProg prog;
    std::string moduleTemp;
    std::string serverPath;

    KeptPartialsTest() {
        // A failure shows at once: no pauses, no second attempt within the run.
        TClientOptions options;
        options.ResumePauses = {};
        transfer = std::make_unique<TTransfer>(ui, options);
        transfer->IdHTTP.SetServerAddress(http.Address());
        run.TaskMode = true;
        prog.SourceDirectory = "/Tessivane/mod/";
        prog.ProgramDirectory = local.Dir() + "module/";
        moduleTemp = run.TempDir + "0/";
        fs::create_directories(prog.ProgramDirectory + "dane");
        fs::create_directories(moduleTemp);
        TDane e;
        e.Nazwa = "dane\\baza.dat";
        e.Data = EncodeDateTime(2024, 5, 21, 14, 3, 0);
        e.Rozmiar = static_cast<std::int64_t>(kSize);
        prog.FilesList.push_back(e);
        serverPath = EntryServerPath(prog, e);
        Serve(serverPath.substr(1), Content());
    }

    // One run's download pass for the file, and its installation when the file arrived.
    bool RunOnce() {
        run.StepFailed = false;
        platform::TStagedBatch staged(prog.ProgramDirectory);
        OfferKeptPartials(prog, staged);
        TEngineScope scope = Scope();
        DownloadFile(scope, prog, moduleTemp, 0, nullptr, &staged);
        if (run.StepFailed)
            return false;
        EXPECT_TRUE(staged.Adopt("dane/baza.dat").Ok());
        EXPECT_TRUE(staged.Commit().empty());
        return true;
    }

    // The staged copies and records beside the target.
    std::vector<fs::path> Leftovers() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(prog.ProgramDirectory + "dane"))
            if (e.path().filename().string().find(".tsv-") != std::string::npos)
                found.push_back(e.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::vector<std::string> Ranges() const { return http.HeaderOfRequests(serverPath, "Range"); }
};

TEST_F(KeptPartialsTest, TheNextRunGoesOnFromAKeptPartialOfTheSameFileOnly) {
    struct Case {
        const char* what;
        // Changes what the second run wants, or the kept record's age.
        std::function<void(KeptPartialsTest&, const fs::path& record)> change;
        bool continued;
    };
    const Case cases[] = {
        {"the same file", [](KeptPartialsTest&, const fs::path&) {}, true},
        {"another date in the index",
         [](KeptPartialsTest& t, const fs::path&) {
             t.prog.FilesList[0].Data = EncodeDateTime(2024, 6, 1, 8, 0, 0);
         },
         false},
        {"kept longer than 7 days",
         [](KeptPartialsTest&, const fs::path& record) {
             const std::time_t old = std::time(nullptr) - kKeptPartialMaxAgeSeconds - 60;
             const utimbuf times{old, old};
             ::utime(record.c_str(), &times);
         },
         false},
    };
    const std::int64_t half = static_cast<std::int64_t>(kSize / 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(prog.ProgramDirectory + "dane");
        fs::create_directories(prog.ProgramDirectory + "dane");
        prog.FilesList[0].Data = EncodeDateTime(2024, 5, 21, 14, 3, 0);
        http.CutReplies(serverPath, 1);
        const auto before = Ranges().size();

        // The first run breaks off halfway: the bytes stay beside the target, with their record,
        // and the target does not exist (nothing partial is installed).
        EXPECT_FALSE(RunOnce());
        const auto kept = Leftovers();
        ASSERT_EQ(kept.size(), 2u);
        const fs::path& copy = kept[0];
        const fs::path& record = kept[1];
        EXPECT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(half));
        EXPECT_FALSE(fs::exists(prog.ProgramDirectory + "dane/baza.dat"));
        const auto text = test::ReadFile(record);
        const auto read = ParsePartialRecord(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->ServerPath, serverPath);
        EXPECT_EQ(read->Size, static_cast<std::int64_t>(kSize));
        EXPECT_EQ(read->Date, "2024-05-21 14:03:00");
        EXPECT_FALSE(read->Validator.empty());

        c.change(*this, record);
        EXPECT_TRUE(RunOnce());
        EXPECT_EQ(test::ReadFile(prog.ProgramDirectory + "dane/baza.dat"), Content());
        EXPECT_TRUE(Leftovers().empty());
        const auto ranges = Ranges();
        ASSERT_EQ(ranges.size(), before + 2);
        EXPECT_EQ(ranges.back(), c.continued ? "bytes=" + std::to_string(half) + "-" : "");
    }
}

} // namespace
} // namespace tsv
