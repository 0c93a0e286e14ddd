// Block-level updates end to end: the maker's tool publishes a release with chunk lists, the real
// updater rebuilds its installed large files from them over nginx and over FTP, and what it
// cannot trust it fetches whole.
#include "common/Text.h"
#include "common/Zstd.h"
#include "formats/ChunkList.h"
#include "formats/ChunkStore.h"
#include "formats/DeltaIndex.h"
#include "startup/ServerSettings.h"
#include "support/FtpServer.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"
#include "support/WebServers.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

namespace tsv {
namespace {

namespace fs = std::filesystem;

// Root of the source tree, used to include the deployed nginx configuration rather than a copy
// made for the test.
const fs::path kSource = TESSIVANE_SOURCE_DIR;
constexpr std::time_t kOld = 1700000000;
// 86400 seconds is one day, so every file in the new release is newer than its installed copy.
constexpr std::time_t kNew = kOld + 86400;

// Gives the same bytes for the same seed, one generator output cut to a char per byte. Such data
// barely compresses, and big.bin is fetched unpacked in the tests below.
std::string Random(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (auto& c : s)
        c = static_cast<char>(random());
    return s;
}

// Text records with numbers that pack to about half.
std::string Records(int count, int changedEvery) {
    // The fixed seed gives both calls the same numbers. The two bases therefore differ only on
    // lines where i % changedEvery == 7, and changedEvery 0 changes none.
    std::mt19937 random(7);
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "rekord " + std::to_string(i) + ";" + std::to_string(random()) + ";Łódź;" +
             (changedEvery > 0 && i % changedEvery == 7 ? "zapłacono" : "nowa faktura") + "\n";
    return s;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct DeltaUpdateTest : ::testing::Test {
    test::UpdateSite site;
    // 2 MiB generated from seed 1: the installed copy of the large file.
    const std::string oldBig = Random(2 * 1024 * 1024, 1);
    std::string newBig;
    const std::string oldBase = Records(30000, 0); // over 1 MiB of text: published packed
    // With 5003, the lines that change are i = 7, 5010, 10013, 15016, 20019 and 25022, so six of
    // the 30000 records differ.
    const std::string newBase = Records(30000, 5003);

    fs::path Module() const { return site.ModuleDir("Vantora"); }

    // The installed release, and the new one published: a few scattered 4 KB changes and 1 KB
    // inserted near the start of the large file, some records changed in the text.
    void PublishNewRelease(const std::vector<std::string>& extra) {
        // The old release is installed with kOld times before anything is published, so the
        // updater starts from these bytes.
        site.InstallAsReleased("Vantora", "dane/big.bin", oldBig, kOld);
        site.InstallAsReleased("Vantora", "dane/baza.dat", oldBase, kOld);
        site.InstallAsReleased("Vantora", "readme.txt", "1.0\n", kOld);
        newBig = oldBig;
        // Replaces 4096 bytes at offsets 300000, 800000, 1300000 and 1800000, each with bytes
        // seeded by its offset. It then inserts 1024 bytes at 5000, which moves every later byte
        // by 1024.
        for (std::size_t at = 300000; at < newBig.size(); at += 500000)
            newBig.replace(at, 4096, Random(4096, static_cast<unsigned>(at)));
        newBig.insert(5000, Random(1024, 2));
        site.ReleaseFile("Vantora", "dane/big.bin", newBig, kNew);
        site.ReleaseFile("Vantora", "dane/baza.dat", newBase, kNew);
        site.ReleaseFile("Vantora", "readme.txt", "2.0\n", kNew);
        // extra goes to the publishing tool, for example the secret-key option that signs the
        // release.
        site.Publish("Vantora", "2.0", extra);
    }

    void ExpectNewRelease() const {
        // EXPECT_TRUE on == keeps a failure from printing megabytes of content; only the file name
        // is shown.
        EXPECT_TRUE(test::ReadFile(Module() / "dane/big.bin") == newBig) << "big.bin differs";
        EXPECT_TRUE(test::ReadFile(Module() / "dane/baza.dat") == newBase) << "baza.dat differs";
        EXPECT_EQ(test::ReadFile(Module() / "readme.txt"), "2.0\n");
    }

    // The delta index of a release published earlier, in which `file` had other bytes of the
    // same size, bound to the index now in the tree: only a signed manifest can tell.
    std::string EarlierDeltaIndex(const std::string& file, const std::vector<std::string>& extra) {
        const fs::path deltaIndex = site.Tree() / "Tessivane/Vantora/index.tsd.chunks";
        const std::string now = test::ReadFile(deltaIndex);
        const std::string content =
            test::ReadFile(site.Folder().Path() / "releases/Vantora" / file);
        std::string altered = content;
        // Flipping the low bit of byte 100 keeps the size, so the 1.9 index differs from the 2.0
        // one only in hashes. The 2.0 publish then restores the real content.
        altered[100] = static_cast<char>(altered[100] ^ 1);
        site.ReleaseFile("Vantora", file, altered, kNew);
        site.Publish("Vantora", "1.9", extra);
        std::string earlier = test::ReadFile(deltaIndex);
        site.ReleaseFile("Vantora", file, content, kNew);
        site.Publish("Vantora", "2.0", extra);
        return earlier;
    }

    // The chunk list the release gives `nazwa`.
    TChunkList ListOf(const std::string& nazwa) const {
        // Finds the entry for nazwa in the published delta index, reads its chunk list from the
        // store by its hash and decompresses it with the recorded size. A failed decompression or
        // parse gives an empty list.
        const auto index =
            ParseDeltaIndex(test::ReadFile(site.Tree() / "Tessivane/Vantora/index.tsd.chunks"));
        EXPECT_TRUE(index && index->Find(nazwa));
        const TDeltaEntry& entry = *index->Find(nazwa);
        const auto text = ZstdDecompress(
            test::ReadFile(site.Tree() / ChunkStorePath(entry.ListSha256)), entry.ListSize);
        return ParseChunkList(text.value_or("")).value_or(TChunkList{});
    }
};

std::int64_t PlainSize(const fs::path& path) {
    return static_cast<std::int64_t>(fs::file_size(path));
}

TEST_F(DeltaUpdateTest, OverNginxOnlyTheChangedChunksTravel) {
    if (test::NginxBinary().empty())
        GTEST_SKIP() << "nginx is not installed (scripts/deps installs it)";
    const std::string key = site.Keygen("maker");
    PublishNewRelease({"--secret-key", site.SecretKey("maker")});
    const auto work = site.Folder().Path() / "nginx";
    // nginx writes $bytes_sent per request into sent.log, and the server block includes the
    // deployed tree configuration, so the test measures the real serving rules.
    const int port = test::FreeLoopbackPort();
    // Every byte that leaves nginx, headers included.
    test::Nginx nginx(
        work,
        "  log_format sent '$bytes_sent \"$request\" $status';\n"
        "  server {\n    listen 127.0.0.1:" +
            std::to_string(port) + ";\n    root " + site.Tree().string() + ";\n    access_log " +
            (work / "sent.log").string() + " sent;\n    include " +
            (kSource / "tools/server/deploy/nginx/tessivane-tree.conf").string() + ";\n  }\n",
        {port});
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The report goes to the same nginx, and the public key makes the updater check the signed
    // manifest.
    site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + address + "\r\nLogServer=" + address +
                       "\r\nUpdatePublicKey=" + key + "\r\n",
                   {"Vantora"});
    // Sums the first field of each log line (bytes sent) over every request except the report,
    // counts requests to the chunk store, and fails if either large file was fetched by name.
    const auto sent = [&] {
        std::int64_t bytes = 0;
        int chunks = 0;
        std::istringstream log(test::ReadFile(work / "sent.log"));
        for (std::string line; std::getline(log, line);) {
            if (Contains(line, "/log.php"))
                continue; // the report, not the update
            bytes += std::stoll(line);
            chunks += Contains(line, "/Tessivane/chunks/") ? 1 : 0;
            EXPECT_FALSE(Contains(line, "big.bin") || Contains(line, "baza.dat")) << line;
        }
        return std::pair(bytes, chunks);
    };

    const auto run = site.Run({"task", "debug"});
    ASSERT_EQ(run.exitCode, 0) << run.err << site.Log() << nginx.ErrorLog();
    ExpectNewRelease();
    EXPECT_TRUE(Contains(site.Log(), "Plik dane\\big.bin odtworzono z bloków")) << site.Log();
    EXPECT_TRUE(Contains(site.Log(), "Plik dane\\baza.dat odtworzono z bloków")) << site.Log();
    // The whole update (lists, manifest, chunk lists and chunks) against the plain downloads of
    // the two large files alone.
    const auto files = site.Tree() / "Tessivane/Vantora/files/dane";
    // The delta run must move less than a tenth of what fetching big.bin and the packed baza.dat
    // whole would cost.
    const std::int64_t plain = PlainSize(files / "big.bin") + PlainSize(files / "baza.dat.zip");
    const auto [bytes, chunks] = sent();
    EXPECT_LT(bytes, plain / 10) << bytes << " of " << plain;
    EXPECT_GT(chunks, 2);

    // Nothing changed since: nothing more travels but the lists.
    const auto again = site.Run({"task", "debug"});
    ASSERT_EQ(again.exitCode, 0) << again.err << site.Log();
    // The log is read whole each time, so an unchanged chunk count means the second run fetched no
    // chunk.
    EXPECT_EQ(sent().second, chunks);
}

TEST_F(DeltaUpdateTest, OverFtpATamperedChunkIsRefusedAndItsFileFetchedWhole) {
    PublishNewRelease({});
    // Someone with write access to the store swaps a chunk that only the new big.bin has for
    // other bytes of the same size (no key: the chunks prove themselves by their names).
    std::set<TSha256> installed;
    // The old big.bin is cut with the list's own parameters and the hash of every chunk is
    // collected. The first listed chunk not among them exists only in the new file, so the updater
    // has to download it.
    const TChunkList list = ListOf("dane\\big.bin");
    std::size_t at = 0;
    // Reads oldBig from at onward, copying up to capacity bytes, and returns 0 once the end is
    // reached.
    const TChunkRead read = [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, oldBig.size() - at);
        std::copy_n(oldBig.data() + at, n, buffer);
        at += n;
        return static_cast<std::int64_t>(n);
    };
    ASSERT_TRUE(CutChunks(read, list.Params, [&](std::uint64_t, std::string_view chunk) {
        installed.insert(Sha256(chunk));
        return true;
    }));
    const auto fresh = std::find_if(list.Chunks.begin(), list.Chunks.end(),
                                    [&](const auto& c) { return installed.count(c.Sha256) == 0; });
    ASSERT_NE(fresh, list.Chunks.end());
    const fs::path tampered = site.Tree() / ChunkStorePath(fresh->Sha256);
    // Compressed random bytes of the chunk's plain size, padded with 'x' or cut to exactly
    // StoredSize, so the stored file's length still matches the list.
    test::WriteFile(tampered, ZstdCompress(Random(fresh->Size, 3), 3)
                                  .append(fresh->StoredSize, 'x')
                                  .substr(0, fresh->StoredSize));

    test::FtpServer ftp(site.Tree(), "aktualizacje", "haslo");
    site.Configure("UpdateServer=3\r\nUpdateProtocol=FTP\r\nUpdateServerFTP=" + ftp.Host() +
                       "\r\nUpdateServerFTPUser=" + UnscrambleText(ftp.User()) +
                       "\r\nUpdateServerFTPPass=" + UnscrambleText(ftp.Password()) + "\r\n",
                   {"Vantora"});
    const auto run = site.Run({"task", "debug"});
    ASSERT_EQ(run.exitCode, 0) << run.err << site.Log();
    ExpectNewRelease();
    EXPECT_TRUE(Contains(site.Log(), "Plik dane\\big.bin zostanie pobrany w całości (blok " +
                                         Sha256Hex(fresh->Sha256) + " jest uszkodzony)."))
        << site.Log();
    EXPECT_TRUE(Contains(site.Log(), "Plik dane\\baza.dat odtworzono z bloków")) << site.Log();
    // big.bin is fetched whole exactly once and baza.dat.zip never: the bad chunk costs only its
    // own file.
    EXPECT_EQ(ftp.CountCommands("RETR /Tessivane/Vantora/files/dane/big.bin"), 1);
    EXPECT_EQ(ftp.CountCommands("RETR /Tessivane/Vantora/files/dane/baza.dat.zip"), 0);
    // Chunk requests are counted under a path without the leading slash.
    EXPECT_GT(ftp.CountCommands("RETR Tessivane/chunks/"), 2);
}

// A delta index, list or chunk the updater cannot trust leaves the file to the plain download.
struct DistrustCase {
    const char* what;
    // Whether the release is signed and the updater is given the public key.
    bool signedRelease;
    // Damages the published tree after publishing and before the run.
    void (*spoil)(DeltaUpdateTest& t);
    const char* line; // the debug line that says why
};

struct DeltaDistrustTest : DeltaUpdateTest, ::testing::WithParamInterface<DistrustCase> {};

TEST_P(DeltaDistrustTest, TheFileIsFetchedWhole) {
    const DistrustCase& c = GetParam();
    // An empty key leaves UpdatePublicKey out of the configuration.
    const std::string key = c.signedRelease ? site.Keygen("maker") : "";
    PublishNewRelease(c.signedRelease
                          ? std::vector<std::string>{"--secret-key", site.SecretKey("maker")}
                          : std::vector<std::string>{});
    c.spoil(*this);
    test::TestHttpServer server(site.Tree());
    site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + server.Address() +
                       "\r\nLogServer=" + server.Address() +
                       (c.signedRelease ? "\r\nUpdatePublicKey=" + key : "") + "\r\n",
                   {"Vantora"});
    const auto run = site.Run({"task", "debug"});
    ASSERT_EQ(run.exitCode, 0) << run.err << site.Log();
    ExpectNewRelease();
    EXPECT_TRUE(Contains(site.Log(), c.line)) << site.Log();
    // In every case big.bin is requested whole exactly once.
    EXPECT_EQ(server.CountRequests("/Tessivane/Vantora/files/dane/big.bin"), 1);
}

const fs::path kDeltaIndex = "Tessivane/Vantora/index.tsd.chunks";

// Cases are named by their index, since gtest parameter names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeltaDistrustTest,
    ::testing::Values(
        DistrustCase{"a delta index left from an earlier publish", false,
                     [](DeltaUpdateTest& t) {
                         // Unsigned release: the index from the 1.9 publish, with another big.bin,
                         // replaces the current one.
                         const std::string earlier = t.EarlierDeltaIndex("dane/big.bin", {});
                         test::WriteFile(t.site.Tree() / kDeltaIndex, earlier);
                     },
                     "Informacja: Nie użyto indeksu bloków /Tessivane/Vantora/index.tsd.chunks "
                     "(dotyczy innego indeksu modułu)."},
        DistrustCase{"a delta index that the signed manifest does not name", true,
                     [](DeltaUpdateTest& t) {
                         // Keeps the current first line up to and including its newline and
                         // appends the earlier index's body after it. The header then matches the
                         // current module index, and only the signed manifest reveals the swap.
                         const std::string now = test::ReadFile(t.site.Tree() / kDeltaIndex);
                         const std::string earlier = t.EarlierDeltaIndex(
                             "dane/baza.dat", {"--secret-key", t.site.SecretKey("maker")});
                         // Bound to this index, it names the earlier list of the packed file.
                         const auto header = now.find('\n') + 1;
                         test::WriteFile(t.site.Tree() / kDeltaIndex,
                                         now.substr(0, header) + earlier.substr(header));
                     },
                     "Informacja: Nie użyto indeksu bloków /Tessivane/Vantora/index.tsd.chunks "
                     "(różni się od manifestu)."},
        DistrustCase{"a chunk list missing from the store", false,
                     [](DeltaUpdateTest& t) {
                         // Removes big.bin's chunk list from the store, so fetching the list
                         // fails.
                         const auto index =
                             ParseDeltaIndex(test::ReadFile(t.site.Tree() / kDeltaIndex));
                         fs::remove(t.site.Tree() /
                                    ChunkStorePath(index->Find("dane\\big.bin")->ListSha256));
                     },
                     "Informacja: Plik dane\\big.bin zostanie pobrany w całości (nie udało się "
                     "pobrać listy bloków)."}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
} // namespace tsv
