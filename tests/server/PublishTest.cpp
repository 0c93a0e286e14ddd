/*
 * Runs the publish command end to end against a tree in a temp folder and checks byte for byte
 * what it writes: the stored files, index.tsd, the obsolete list index.tsd-del and
 * ModulesList.tsm. Each test builds its release folders with a fixed file time, and a fixed
 * Europe/Warsaw zone makes the dates in the index predictable. Failure cases compare a snapshot of
 * the whole tree taken before and after, to show nothing changed. Exit codes are checked too: 0
 * for success, 2 for rejected arguments, 1 for failures at run time.
 */
#include "ServerFiles.h"
#include "ToolProcess.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Encoding.h"
#include "support/ScopedTimeZone.h"
#include "support/TempFolder.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace fs = std::filesystem;
using namespace tsv;
using namespace tsv::test;

namespace {

// 2013-05-21 14:03:10 in Europe/Warsaw (summer time).
constexpr std::time_t kReleaseTime = 1369137790;

void SetTime(const fs::path& p, std::time_t t) {
    // Sets both the access and modification times to t whole seconds; the index records the
    // modification time in the local zone.
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::string Today() {
    // The index header carries the local date of the publish, not the files' own date.
    return DateToStr(SystemClock().NowLocal());
}

std::string Compressible() {
    // 500 nearly identical lines, so zip saves far more than 10 % and "auto" packs the file.
    std::string s;
    for (int i = 0; i < 500; ++i)
        s += "line " + std::to_string(i) + " of a very repetitive text\n";
    return s;
}

std::string Incompressible(std::size_t n) {
    // A fixed-seed xorshift generator gives the same bytes on every run, and zip cannot shrink
    // them, so "auto" leaves such a file unpacked.
    std::string s(n, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// Every file of a tree (hidden ones included) with its content.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    // Folders map to "<folder>", so an added empty folder also changes the snapshot; hidden files
    // such as the publish lock file are included too.
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[e.path().lexically_relative(root).string()] =
            e.is_regular_file() ? ReadFile(e.path()) : "<folder>";
    return out;
}

// The single entry of a ZIP archive: its name and content.
std::pair<std::string, std::string> ZipEntry(const fs::path& zipPath) {
    int err = 0;
    // If the archive cannot be opened, it returns an empty pair after recording a failure.
    // Otherwise it expects exactly one entry and reads entry 0 at its full stated size.
    zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr);
    if (!za)
        return {};
    EXPECT_EQ(zip_get_num_entries(za, 0), 1);
    zip_stat_t st;
    zip_stat_index(za, 0, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, 0, 0);
    zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    std::string name = st.name;
    zip_close(za);
    return {name, data};
}

class PublishTest : public ::testing::Test {
protected:
    fs::path Root() const { return tmp.Path() / "root"; }
    fs::path Module(const std::string& rel) const { return Root() / "Tessivane" / rel; }

    // Replaces the release folder `name` with these files, all dated kReleaseTime.
    fs::path Release(const std::string& name, const std::map<std::string, std::string>& files) {
        const auto dir = tmp.Path() / name;
        // Removing the folder first keeps files from an earlier case out of this release.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& [rel, content] : files)
            SetTime(tmp.Write(name + "/" + rel, content), kReleaseTime);
        return dir;
    }

    ProcessResult Publish(const std::string& module, const std::string& version,
                          const fs::path& from, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"publish",  "--root", Root().string(),
                                         "--module", module,   "--version",
                                         version,    "--from", from.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }

    ScopedTimeZone zone{"Europe/Warsaw"}; // inherited by the tool
    TempFolder tmp;
};

TEST_F(PublishTest, WritesFilesIndexAndModulesListInEitherEncoding) {
    // Both encodings run in one test against a fresh root. The expected index is written in UTF-8
    // and encoded like the tool's output. The modules list holds only ASCII here, so its expected
    // bytes are the same for both encodings.
    struct Case {
        const char* option;
        TTextEncoding encoding;
    };
    for (const auto& c :
         {Case{"cp1250", TTextEncoding::Cp1250}, Case{"utf-8", TTextEncoding::Utf8}}) {
        SCOPED_TRACE(c.option);
        fs::remove_all(Root());
        const std::string text = Compressible(), binary = Incompressible(3000);
        const auto rel = Release("rel", {{"a.txt", text}, {"sub/Łódź (x).bin", binary}});
        const auto run =
            Publish("Vantora", "2.15", rel, {"--program", "bin/vantora", "--encoding", c.option});
        ASSERT_EQ(run.exitCode, 0) << run.err;

        const auto zipPath = Module("Vantora/files/a.txt.zip");
        ASSERT_TRUE(fs::exists(zipPath));
        // A packed file is stored only as its .zip; the plain copy must not exist.
        EXPECT_FALSE(fs::exists(Module("Vantora/files/a.txt")));
        EXPECT_EQ(ZipEntry(zipPath), std::make_pair(std::string("a.txt"), text));
        // The server name is made from "sub/Łódź (x).bin" by turning letters into ASCII and spaces
        // and parentheses into '_', giving Lodz__x_.bin; the index keeps the original name, with a
        // backslash.
        EXPECT_EQ(ReadFile(Module("Vantora/files/sub/Lodz__x_.bin")), binary);

        // A packed file's line ends with ";1;" and the zip size; the unpacked one ends with
        // ";0;0". The 2 in the header matches the two files.
        const std::string index = "Vantora;2.15;2;" + Today() + ";\r\n" +
                                  "a.txt;2013-05-21 14:03:10;" + std::to_string(text.size()) +
                                  ";1;" + std::to_string(fs::file_size(zipPath)) + "\r\n" +
                                  "sub\\Łódź (x).bin;2013-05-21 14:03:10;3000;0;0\r\n";
        EXPECT_EQ(ReadFile(Module("Vantora/index.tsd")), EncodeText(index, c.encoding));
        EXPECT_EQ(ReadFile(Module("Vantora/index.tsd-del")), "");
        EXPECT_EQ(
            ReadFile(Module("ModulesList.tsm")),
            "Vantora;/Tessivane/Vantora/index.tsd;/Tessivane/Vantora/files/;bin\\vantora\r\n");
    }
}

TEST_F(PublishTest, PackingModes) {
    struct Case {
        const char* pack;
        bool compressible;
        bool packed;
    };
    // "all" packs even random data, "none" leaves even compressible text unpacked, and "auto"
    // packs only when packing pays.
    const Case cases[] = {
        {"auto", true, true}, {"auto", false, false}, {"all", false, true}, {"none", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pack) + (c.compressible ? " text" : " random"));
        fs::remove_all(Root());
        const auto rel =
            Release("rel", {{"f.dat", c.compressible ? Compressible() : Incompressible(5000)}});
        ASSERT_EQ(Publish("M", "1", rel, {"--pack", c.pack}).exitCode, 0);
        EXPECT_EQ(fs::exists(Module("M/files/f.dat.zip")), c.packed);
        EXPECT_EQ(fs::exists(Module("M/files/f.dat")), !c.packed);
        const auto index = ReadFile(Module("M/index.tsd"));
        EXPECT_NE(index.find(c.packed ? ";1;" : ";0;0\r\n"), std::string::npos) << index;
    }
    // The boundary of "auto": at least 10 % saved.
    EXPECT_TRUE(server::PackingPays(1000, 900));
    EXPECT_FALSE(server::PackingPays(1000, 901));
    EXPECT_FALSE(server::PackingPays(0, 120));
}

TEST_F(PublishTest, RepublishListsObsoleteFilesAndKeepsOtherModules) {
    ASSERT_EQ(
        Publish(
            "Vantora", "1.0",
            Release("r1",
                    {{"a.txt", "1"}, {"old.dll", "o"}, {"Keep.dll", "k"}, {"sub/gone.txt", "g"}}),
            {"--program", "bin\\vantora"})
            .exitCode,
        0);
    // An Addon module with its own index path and source dir: the source dir is given with
    // backslashes and appears in the list as "/addons/files/". The program "x;y.exe" is written as
    // the line's last field.
    ASSERT_EQ(Publish("Addon", "3.1", Release("addon", {{"x.txt", "x"}}),
                      {"--index-path", "/addons/idx.tsd", "--source-dir", "addons\\files",
                       "--program", "x;y.exe"})
                  .exitCode,
              0);
    EXPECT_TRUE(fs::exists(Root() / "addons/files/x.txt"));
    EXPECT_TRUE(fs::exists(Root() / "addons/idx.tsd"));

    // Keep.dll comes back as keep.dll: on a Windows client that is the same file, which must
    // not be deleted after its installation.
    const auto r2 = Publish("vantora", "2.0",
                            Release("r2", {{"a.txt", "2"}, {"keep.dll", "k"}, {"new.txt", "n"}}));
    ASSERT_EQ(r2.exitCode, 0) << r2.err;
    // The obsolete list holds files of release 1 that release 2 lacks, compared without regard to
    // case, so Keep.dll and keep.dll count as the same file.
    EXPECT_EQ(ReadFile(Module("Vantora/index.tsd-del")), "old.dll\r\nsub\\gone.txt\r\n");
    // The module keeps its place and program; the name is written as given now.
    EXPECT_EQ(ReadFile(Module("ModulesList.tsm")),
              "vantora;/Tessivane/Vantora/index.tsd;/Tessivane/Vantora/files/;bin\\vantora\r\n"
              "Addon;/addons/idx.tsd;/addons/files/;x;y.exe\r\n");

    // A client that skipped release 2 still learns about the files that release 2 dropped;
    // a file that returns leaves the list.
    ASSERT_EQ(Publish("Vantora", "3.0",
                      Release("r3", {{"a.txt", "3"}, {"keep.dll", "k"}, {"old.dll", "o2"}}))
                  .exitCode,
              0);
    // Entries carried over come before newly dropped ones: sub\gone.txt stays from the earlier
    // list, new.txt is dropped now, and old.dll leaves because it came back.
    EXPECT_EQ(ReadFile(Module("Vantora/index.tsd-del")), "sub\\gone.txt\r\nnew.txt\r\n");
    // Publishing Vantora left the other module's index at its own version, 3.1.
    EXPECT_EQ(ReadFile(Root() / "addons/idx.tsd").substr(0, 10), "Addon;3.1;");
}

// A module installed in the updater's own folder must not carry the updater's files: the updater
// keeps them, and the maker learns so when publishing.
TEST_F(PublishTest, WarnsOfTheUpdatersOwnNamesInAReleaseAndItsObsoleteList) {
    const auto r1 = Publish("Vantora", "1.0",
                            Release("r1", {{"Tessivane", "old updater"},
                                           {"tessivane.INI", "[Main]"},
                                           {"sub/Tessivane.log", "a module's own log"},
                                           {"a.txt", "a"}}));
    ASSERT_EQ(r1.exitCode, 0) << r1.err;
    const std::string own = " is a name of the updater's own files; an updater that shares the "
                            "module's folder does not install it\n";
    // Only top-level names that match the updater's own file names, in any case, draw the warning;
    // the same name in a subfolder does not.
    EXPECT_NE(r1.out.find("warning: Tessivane" + own), std::string::npos) << r1.out;
    EXPECT_NE(r1.out.find("warning: tessivane.INI" + own), std::string::npos) << r1.out;
    EXPECT_EQ(r1.out.find("sub\\Tessivane.log" + own), std::string::npos) << r1.out;

    const auto r2 = Publish("Vantora", "2.0", Release("r2", {{"a.txt", "a"}}));
    ASSERT_EQ(r2.exitCode, 0) << r2.err;
    const std::string listed = ", a name of the updater's own files; an updater that shares the "
                               "module's folder does not delete it\n";
    EXPECT_NE(r2.out.find("warning: the obsolete list names Tessivane" + listed), std::string::npos)
        << r2.out;
    EXPECT_NE(r2.out.find("warning: the obsolete list names tessivane.INI" + listed),
              std::string::npos);
    EXPECT_EQ(r2.out.find("sub\\Tessivane.log" + listed), std::string::npos);
    // The warnings do not change the list: all three dropped files are listed, in release 1's name
    // order.
    EXPECT_EQ(ReadFile(Module("Vantora/index.tsd-del")),
              "Tessivane\r\nsub\\Tessivane.log\r\ntessivane.INI\r\n");
}

TEST_F(PublishTest, FailedPublishLeavesTheReleaseAsItWas) {
    ASSERT_EQ(Publish("Vantora", "1.0", Release("r1", {{"a.txt", Compressible()}, {"b.txt", "b"}}))
                  .exitCode,
              0);
    const auto before = Snapshot(Root());
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<std::string> extra;
        int exitCode;
    };
    // "a b.txt" and "a_b.txt" both become a_b.txt on the server. x.txt packs to x.txt.zip, which
    // clashes with the release's own file of that name. With --source-dir set to the module
    // folder, the release's index.tsd would land on the index itself.
    const Case cases[] = {
        {"name with ;", {{"a.txt", "new"}, {"bad;name.txt", "x"}}, {}, 1},
        {"name outside Windows-1250", {{"a.txt", "new"}, {"文.txt", "x"}}, {}, 1},
        {"two names, one server name", {{"a b.txt", "1"}, {"a_b.txt", "2"}}, {}, 1},
        {"a packed file and its archive's name",
         {{"x.txt", Compressible()}, {"x.txt.zip", "z"}},
         {},
         1},
        // Staged after a.txt: the staged files must be cleaned away.
        {"file over the index",
         {{"a.txt", Compressible() + "x"}, {"index.tsd", "x"}},
         {"--source-dir", "/Tessivane/Vantora/"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = Publish("Vantora", "2.0", Release("r2", c.files), c.extra);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Every failure message must mention tessivane-server.
        EXPECT_NE(run.err.find("tessivane-server"), std::string::npos);
        EXPECT_EQ(Snapshot(Root()), before);
    }
    // A publish into the same tree waits for no one: it refuses while another one runs.
    {
        // No O_CREAT: the lock file must already exist from the first publish, or fd is -1 and the
        // flock assertion fails.
        const int fd = ::open((Root() / ".tessivane-publish.lock").c_str(), O_RDWR);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        const auto run = Publish("Vantora", "2.0", Release("r2", {{"a.txt", "new"}}));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("another publish"), std::string::npos) << run.err;
        EXPECT_EQ(Snapshot(Root()), before);
        ::close(fd);
    }
    // UTF-8 lists can hold what Windows-1250 cannot.
    EXPECT_EQ(Publish("Vantora", "2.0", Release("r2", {{"文.txt", "x"}}), {"--encoding", "utf-8"})
                  .exitCode,
              0);
}

TEST_F(PublishTest, UsageErrorsAndRuntimeErrorsHaveTheirOwnExitCodes) {
    const auto rel = Release("rel", {{"a.txt", "a"}}).string();
    const auto root = Root().string();
    const auto base = std::vector<std::string>{"publish",   "--root", root,     "--module", "M",
                                               "--version", "1",      "--from", rel};
    // Appends extra options to a valid base command, so a case differs from it only in those
    // options.
    auto with = [&](std::vector<std::string> extra) {
        auto args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // A version containing ';' is rejected because ';' separates index fields. "sign" with a
    // missing file is a run-time failure (exit 1), not a usage error; the base command alone
    // succeeds.
    const Case cases[] = {
        {{}, 2},
        {{"--help"}, 0},
        {{"publish", "--help"}, 0},
        {{"publish", "--root", root}, 2},
        {with({"--pack", "fast"}), 2},
        {with({"--encoding", "latin1"}), 2},
        {with({"--index-path", "/../etc/idx"}), 2},
        {with({"--index-path", "/Tessivane/"}), 2},
        {{"publish", "--root", root, "--module", "M", "--version", "1;2", "--from", rel}, 2},
        {{"publish", "--root", root, "--module", "M", "--version", "1", "--from", rel + "-no"}, 2},
        {{"sign", (tmp.Path() / "missing").string(), "--secret-key", rel + "/a.txt"}, 1},
        {base, 0},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Every failing case must explain itself on stderr.
        if (c.exitCode != 0) {
            EXPECT_FALSE(run.err.empty());
        }
    }
}

} // namespace
