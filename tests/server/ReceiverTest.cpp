// The two report receivers, `serve` and log.php on a PHP host, take the same requests the same
// way.
#include "ToolProcess.h"
#include "support/TempFolder.h"
#include "support/WebServers.h"

#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>

namespace fs = std::filesystem;
using namespace tsv::test;

namespace {

// The log.php from the source tree itself, copied into each web root a test builds.
const fs::path kLogPhp = fs::path(TESSIVANE_SOURCE_DIR) / "tools/server/log.php";

// One receiver of either kind, with its reports folder under `tmp`.
class Receiver {
public:
    // Any kind other than "serve" starts a PHP receiver. serve gets an empty ModulesList.tsm as a
    // tree to start on; for php, log.php goes to /Tessivane/log.php so both answer at the same
    // URL, and the limits are passed as environment variables instead of options.
    Receiver(const std::string& kind, const TempFolder& tmp, const std::string& maxMb,
             const std::string& perMinute)
        : reports_(tmp.Path() / (kind + "-reports")) {
        if (kind == "serve") {
            tmp.Write("tree/Tessivane/ModulesList.tsm", "");
            serve_ = std::make_unique<TServeProcess>(std::vector<std::string>{
                "--root", (tmp.Path() / "tree").string(), "--reports", reports_.string(),
                "--reports-max-mb", maxMb, "--reports-per-minute", perMinute});
        } else {
            fs::create_directories(tmp.Path() / "web/Tessivane");
            fs::copy_file(kLogPhp, tmp.Path() / "web/Tessivane/log.php");
            php_ = std::make_unique<PhpBuiltinServer>(
                tmp.Path() / "web",
                std::map<std::string, std::string>{{"TESSIVANE_REPORTS", reports_.string()},
                                                   {"TESSIVANE_REPORTS_MAX_MB", maxMb},
                                                   {"TESSIVANE_REPORTS_PER_MINUTE", perMinute}});
        }
    }
    // Exactly one of serve_ and php_ is set, chosen by the constructor.
    int Port() const { return serve_ ? serve_->Port() : php_->Port(); }
    std::string Log() const { return serve_ ? serve_->Log() : php_->Log(); }
    const fs::path& Reports() const { return reports_; }

    int Get(const std::string& query, const std::string& method = "GET") const {
        // std::stoi reads the leading number of the status line; when no reply came the text is
        // "-1", so the result is -1.
        return std::stoi(StatusLine(query, method));
    }
    // The reply's status and reason phrase ("200 OK"); "-1" when none came.
    std::string StatusLine(const std::string& query, const std::string& method = "GET") const {
        httplib::Client cli("127.0.0.1", Port());
        cli.set_read_timeout(10);
        // An empty query sends the bare path, with no question mark.
        const std::string target = "/Tessivane/log.php" + (query.empty() ? "" : "?" + query);
        // Any method other than HEAD or POST is sent as GET.
        const auto res = method == "HEAD"   ? cli.Head(target)
                         : method == "POST" ? cli.Post(target)
                                            : cli.Get(target);
        return res ? std::to_string(res->status) + " " + res->reason : "-1";
    }

    // The stored reports, name and text (the receivers' own dot-files left out).
    std::map<std::string, std::string> Stored() const {
        std::map<std::string, std::string> out;
        // Dot-files are skipped because a receiver keeps its own state there, such as
        // .tessivane-state for log.php, so only reports are compared.
        for (const auto& e : fs::directory_iterator(reports_))
            if (!e.path().filename().string().starts_with("."))
                out[e.path().filename().string()] = ReadFile(e.path());
        return out;
    }

private:
    fs::path reports_;
    std::unique_ptr<TServeProcess> serve_;
    std::unique_ptr<PhpBuiltinServer> php_;
};

class ReceiverTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Only the php instance is skipped when no PHP binary is found; serve always runs.
        if (GetParam() == "php" && PhpBinary().empty())
            GTEST_SKIP() << "php is not installed (scripts/deps installs it)";
    }
    TempFolder tmp;
};

TEST(ReceiversTest, StoreTheSameRequestsTheSameWay) {
    if (PhpBinary().empty())
        GTEST_SKIP() << "php is not installed (scripts/deps installs it)";
    TempFolder tmp;
    const Receiver serve("serve", tmp, "1024", "0");
    // A per-minute limit of 0 lets every request through, which the fifteen stored reports need.
    const Receiver php("php", tmp, "1024", "0");
    const std::string report = "filename=9999-99_08-12-2013_14-05-09.txt&message=Wersja:!sp!5.2"
                               "!br!Modu%C5%82!sp!Vantora!br!";
    std::string cpLongName;
    // Each %B3 is one byte as sent, so the name is 150 bytes long, under the 200-byte limit that
    // the 200 and 201 'n' names mark out; refusing it shows the limit applies after conversion to
    // UTF-8.
    for (int i = 0; i < 150; ++i)
        cpLongName += "%B3";
    const std::pair<std::string, std::string> requests[] = {
        {"GET", report},
        {"GET", report}, // kept beside the first
        {"GET", report},
        {"GET", "filename=cp.txt&message=Modu%B3!sp!%81%FF%9C"}, // Windows-1250 text
        {"GET", "filename=%B3%F3d%9F.txt&message=x"},            // a Windows-1250 name
        {"GET", "filename=edge.txt&message=!!sp!br!!br!sp!+a%2Bb%zz%&x=y"},
        {"GET", "filename=first.txt&filename=second.txt&message=m1&message=m2"},
        {"GET", "message=x&filename=order.txt"},
        {"GET", "filename=a.&message=1"},
        {"GET", "filename=a.&message=2"},
        {"GET", "filename=noext&message=1"},
        {"GET", "filename=noext&message=2"},
        {"GET", "filename=" + std::string(200, 'n') + "&message=long%20name"},
        {"GET", "filename=empty.txt&message="},
        {"GET", "file%6Eame=decoded-key.txt&message=k"},
        // Refused.
        {"GET", "filename=..%2Fx.txt&message=x"},
        {"GET", "filename=a%2Fb&message=x"},
        {"GET", "filename=a%5Cb&message=x"},
        {"GET", "filename=c%3Ad&message=x"},
        {"GET", "filename=.hidden&message=x"},
        {"GET", "filename=&message=x"},
        {"GET", "filename=x%0A.txt&message=x"},
        {"GET", "filename=x%7F&message=x"},
        {"GET", "filename=" + std::string(201, 'n') + "&message=x"},
        {"GET", "filename=" + cpLongName + "&message=x"}, // 150 bytes, 300 as UTF-8
        // Format characters: the name would show other than it is.
        {"GET", "filename=raport%E2%80%AEtxt.exe&message=x"}, // right-to-left override
        {"GET", "filename=a%E2%80%8Bb.txt&message=x"},        // zero-width space
        {"GET", "filename=%EF%BB%BFbom.txt&message=x"},       // byte-order mark
        {"GET", "filename=soft%ADhyphen.txt&message=x"},      // U+00AD from Windows-1250
        {"GET", "filename=tag%F3%A0%81%81.txt&message=x"},    // U+E0041, a tag character
        {"GET", "filename=h%F0%93%90%B9.txt&message=x"},      // U+13439, new in Unicode 15
        {"GET", "filename=only.txt"},
        {"GET", "message=only"},
        {"GET", ""},
        {"HEAD", "filename=head.txt&message=x"},
        {"POST", "filename=post.txt&message=x"},
    };
    // Each request goes to both receivers in the same order and only their status codes are
    // compared, so how duplicates are numbered must agree too.
    for (const auto& [method, query] : requests) {
        SCOPED_TRACE(method + " " + query.substr(0, 60));
        EXPECT_EQ(serve.Get(query, method), php.Get(query, method));
    }
    const auto stored = serve.Stored();
    EXPECT_EQ(stored, php.Stored());
    // The fifteen requests above the Refused comment are each stored under a name of their own;
    // the refused ones, those missing a field, and the HEAD and POST requests store nothing.
    EXPECT_EQ(stored.size(), 15u);
    // The third report under one name is stored with -3 before its extension; !sp! becomes a
    // space, !br! a CRLF, and %C5%82 decodes as UTF-8.
    EXPECT_EQ(stored.at("9999-99_08-12-2013_14-05-09-3.txt"), "Wersja: 5.2\r\nModuł Vantora\r\n");
    EXPECT_EQ(stored.at("łódź.txt"), "x");
    // A name ending in a dot is still numbered: the second a. becomes a-2. and holds message 2.
    EXPECT_EQ(stored.at("a-2."), "2");
    // With repeated fields the first value counts, for the name and for the message.
    EXPECT_EQ(stored.at("first.txt"), "m1");
}

TEST_P(ReceiverTest, KeepsLongReports) {
    const Receiver receiver(GetParam(), tmp, "1024", "0");
    std::string text;
    while (text.size() < 60 * 1024)
        text += "Modu%C5%82!sp!Vantora!sp!zaktualizowany!br!";
    EXPECT_EQ(receiver.Get("filename=long.txt&message=" + text), 200);
    const auto stored = receiver.Stored();
    ASSERT_EQ(stored.count("long.txt"), 1u);
    EXPECT_EQ(stored.at("long.txt").size(), text.size() / 43 * 31);
}

TEST_P(ReceiverTest, LimitsReportsPerAddress) {
    // With a limit of 3 a minute, the fourth report within that minute is answered 429 and not
    // stored.
    const Receiver receiver(GetParam(), tmp, "1024", "3");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(receiver.Get("filename=a.txt&message=x"), 200);
    EXPECT_EQ(receiver.Get("filename=a.txt&message=x"), 429);
    EXPECT_EQ(receiver.Stored().size(), 3u);
    EXPECT_NE(receiver.Log().find("429 more than 3 reports a minute from this address"),
              std::string::npos)
        << receiver.Log();
}

TEST_P(ReceiverTest, FullFolderRefusesNewReportsAndRemovesNothing) {
    // 2 << 20 is 2 MiB; ten bytes short of it, the folder is under its 2 MB limit, but a 20-byte
    // report would pass it.
    const std::string old((2 << 20) - 10, 'o'); // a few bytes short of 2 MB
    tmp.Write(GetParam() + "-reports/old.txt", old);
    // The old file exists before the receiver starts, so it counts as space already used.
    const Receiver receiver(GetParam(), tmp, "2", "0");
    EXPECT_EQ(receiver.StatusLine("filename=new.txt&message=" + std::string(20, 'x')),
              "507 Insufficient Storage");
    EXPECT_EQ(receiver.Stored(), (std::map<std::string, std::string>{{"old.txt", old}}));
    EXPECT_NE(receiver.Log().find("507 reports folder full (2 of 2 MB used)"), std::string::npos)
        << receiver.Log();
}

INSTANTIATE_TEST_SUITE_P(Receivers, ReceiverTest, ::testing::Values("serve", "php"));

// The state of the limits is a file any mishap may damage: whatever it holds, reports go on and
// the limits hold.
TEST(LogPhpTest, ABrokenStateIsRebuiltAndNeverTurnsTheQuotaOff) {
    if (PhpBinary().empty())
        GTEST_SKIP() << "php is not installed (scripts/deps installs it)";
    const std::string now = std::to_string(std::time(nullptr));
    const auto state = [&](const std::string& used, const std::string& bucket) {
        return "{\"used\":" + used + ",\"counted\":" + now +
               ",\"buckets\":{\"127.0.0.1\":" + bucket + "}}";
    };
    struct Case {
        const char* what;
        std::string state;
        int status; // of a small report into a folder that has 1 MB of its 2 left
    };
    const Case cases[] = {
        {"tokens that are no number", state("0", "[\"x\"," + now + "]"), 200},
        {"a bucket of one field", state("0", "[1]"), 200},
        {"a bucket that is no list", state("0", "{\"a\":1,\"b\":2}"), 200},
        {"a bucket from the far future", state("0", "[0,1e12]"), 200},
        {"an endless number of tokens", state("0", "[1e999," + now + "]"), 200},
        {"used below zero", state("-1000000000000", "[5," + now + "]"), 507},
        {"used no integer", state("1.5", "[5," + now + "]"), 507},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        // 1 MiB and 1000 bytes of old reports under a 2 MB limit leave a little under 1 MB free.
        tmp.Write("php-reports/old.txt", std::string((1 << 20) + 1000, 'o'));
        tmp.Write("php-reports/.tessivane-state", c.state);
        const Receiver receiver("php", tmp, "2", "60");
        const std::string big(60 * 1000, 'x'); // 2 x 60 KB fit; 20 of them would not
        int last = 0;
        // Up to 20 reports, stopping at the first 507. The small ones of the first five cases all
        // fit, so their last answer is 200; the 60 000-byte ones of the last two must run out of
        // space within 20, so a bad used value never switches the quota off.
        for (int i = 0; i < 20 && last != 507; ++i)
            last = receiver.Get("filename=r.txt&message=" + (c.status == 507 ? big : "x"));
        EXPECT_EQ(last, c.status) << receiver.Log();
        // A one-byte report must still be accepted after the big ones were refused, and PHP must
        // have logged no fatal error.
        EXPECT_EQ(receiver.Get("filename=after.txt&message=x"), 200) << receiver.Log();
        EXPECT_EQ(receiver.Log().find("Fatal"), std::string::npos) << receiver.Log();
    }
}

TEST(LogPhpTest, RefusesAReportsFolderInsideTheWebRoot) {
    if (PhpBinary().empty())
        GTEST_SKIP() << "php is not installed (scripts/deps installs it)";
    TempFolder tmp;
    fs::create_directories(tmp.Path() / "web/Tessivane");
    fs::copy_file(kLogPhp, tmp.Path() / "web/Tessivane/log.php");
    const PhpBuiltinServer php(tmp.Path() / "web",
                               {{"TESSIVANE_REPORTS", (tmp.Path() / "web/reports").string()}});
    httplib::Client cli("127.0.0.1", php.Port());
    const auto res = cli.Get("/Tessivane/log.php?filename=a.txt&message=x");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_FALSE(fs::exists(tmp.Path() / "web/reports/a.txt"));
    EXPECT_NE(php.Log().find("must lie outside the web root"), std::string::npos) << php.Log();
}

} // namespace
