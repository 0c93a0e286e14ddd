// The chunk store and delta indexes that publish writes for block-level updates, read back
// through the formats an updater reads, and what prune takes away.
#include "ToolProcess.h"
#include "common/Zstd.h"
#include "formats/ChunkList.h"
#include "formats/ChunkStore.h"
#include "formats/DeltaIndex.h"
#include "formats/Manifest.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace fs = std::filesystem;
using namespace tsv;
using namespace tsv::test;

namespace {

// Each byte is the low eight bits of one mt19937 draw, so the same size and seed always give the
// same bytes; tests rely on that to rebuild the expected content after a publish.
std::string Random(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (auto& c : s)
        c = static_cast<char>(random());
    return s;
}

// Lines repeat the same words around a number that varies with i, so consecutive lines differ but
// the text as a whole shrinks well under compression.
std::string Records(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "rekord " + std::to_string(i * 7919 % 100003) + ";Łódź;faktura\n";
    return s;
}

// Each test gets its own TempFolder: releases are read from tmp/rel and trees are written under
// tmp/<name>, so one test can publish the same release into two trees ("plain" and "root") and
// compare them.
class DeltaPublishTest : public ::testing::Test {
protected:
    fs::path Tree(const std::string& name = "root") const { return tmp.Path() / name; }
    // The delta index, the signed manifest and the obsolete list all sit beside this path, so
    // tests reach them by appending ".chunks" or ".sums" to it.
    fs::path Index(const std::string& name = "root") const {
        return Tree(name) / "Tessivane/Vantora/index.tsd";
    }

    // Always reads tmp/rel and passes --pack auto; extra options go after these, so a test adds
    // --no-delta, --delta-min or a key. It returns the result without asserting, so each caller
    // decides which exit code it expects.
    ProcessResult Publish(const std::string& version, std::vector<std::string> extra = {},
                          const std::string& root = "root") const {
        std::vector<std::string> args = {
            "publish", "--root", Tree(root).string(),           "--module", "Vantora", "--version",
            version,   "--from", (tmp.Path() / "rel").string(), "--pack",   "auto"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }

    // On a parse failure it records a nonfatal failure showing the file's text and returns an
    // empty index, so a later Entries.at(0) throws instead of reading nothing.
    TDeltaIndex DeltaIndex(const std::string& root = "root") const {
        const std::string text = ReadFile(Index(root).string() + ".chunks");
        auto index = ParseDeltaIndex(text);
        EXPECT_TRUE(index) << text;
        return index.value_or(TDeltaIndex{});
    }

    // The file as an updater rebuilds it from the store alone, every piece checked by its name.
    std::string Rebuild(const TDeltaEntry& entry, const std::string& root = "root") const {
        // Fetches a stored object by the path derived from its hash, decompresses it to the
        // expected size and checks that the hash of the result is its name; on failure it yields
        // "" so the rebuild goes on and the final size and hash checks also report the damage.
        const auto store = [&](const TSha256& sha, std::size_t size) {
            const auto bytes = ZstdDecompress(ReadFile(Tree(root) / ChunkStorePath(sha)), size);
            EXPECT_TRUE(bytes && Sha256(*bytes) == sha) << ChunkStorePath(sha);
            return bytes.value_or("");
        };
        // The chunk list is itself a stored object named by ListSha256, so it passes through the
        // same name check as the data chunks.
        const auto list = ParseChunkList(store(entry.ListSha256, entry.ListSize));
        EXPECT_TRUE(list);
        if (!list)
            return {};
        std::string file;
        for (const TChunkRef& chunk : list->Chunks) {
            // The raw file on disk must match StoredSize, the compressed size, while store checks
            // the decompressed size and hash; both must agree with the list.
            const std::string stored = ReadFile(Tree(root) / ChunkStorePath(chunk.Sha256));
            EXPECT_EQ(stored.size(), chunk.StoredSize);
            file += store(chunk.Sha256, chunk.Size);
        }
        // Checking the whole file's size and hash catches a missing or reordered chunk, which
        // every per-chunk check would pass.
        EXPECT_EQ(list->FileSize, file.size());
        EXPECT_EQ(list->FileSha256, Sha256(file));
        return file;
    }

    // Counts every regular file at any depth under Tessivane/chunks, including leftovers whose
    // names are not hashes; tests compare counts before and after an operation.
    std::size_t StoreFiles(const std::string& root = "root") const {
        std::size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(Tree(root) / "Tessivane/chunks"))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    TempFolder tmp;
    // 1536 * 1024 = 1572864 random bytes: above the 1000000 --delta-min used below, and not
    // compressible.
    const std::string big = Random(1536 * 1024, 1);
    const std::string records = Records(60000); // over 2 MB, packs well
};

// The same release goes out twice: with --no-delta into "plain" as the reference, then with delta
// into "root". big.bin (1572864 bytes) and baza.dat (over 2 MB) exceed 1000000; small.txt (5
// bytes) and under.bin (300000) do not, hence "2 with chunk lists".
TEST_F(DeltaPublishTest, ChunksRebuildEveryLargeFileAndTheRestIsPublishedAsWithout) {
    tmp.Write("rel/big.bin", big);
    tmp.Write("rel/dane/baza.dat", records);
    tmp.Write("rel/small.txt", "small");
    tmp.Write("rel/under.bin", Random(300000, 2));
    ASSERT_EQ(Publish("1.0", {"--no-delta"}, "plain").exitCode, 0);
    const auto run = Publish("1.0", {"--delta-min", "1000000"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("2 with chunk lists"), std::string::npos) << run.out;

    // Older updaters read the same tree: everything they fetch is what a publish without
    // delta writes, byte for byte; the delta index and the store come on top.
    auto plain = test::TreeSnapshot(Tree("plain"));
    auto delta = test::TreeSnapshot(Tree());
    for (const auto& [path, content] : plain)
        EXPECT_TRUE(delta[path] == content) << path << " differs";
    // Once every path the plain tree also has and the whole chunk store are removed, only the
    // delta index should be left.
    std::erase_if(delta, [&](const auto& f) {
        return plain.count(f.first) != 0 || f.first.starts_with("Tessivane/chunks/");
    });
    EXPECT_EQ(delta.size(), 1u);
    EXPECT_EQ(delta.begin()->first, "Tessivane/Vantora/index.tsd.chunks");

    const TDeltaIndex index = DeltaIndex();
    // The delta index carries the hash of the index.tsd it was made with, which ties it to that
    // exact release.
    EXPECT_EQ(index.IndexSha256, Sha256(ReadFile(Index())));
    ASSERT_EQ(index.Entries.size(), 2u); // small.txt and under.bin are under --delta-min
    ASSERT_NE(index.Find("big.bin"), nullptr);
    // Names inside the index use backslash separators, as index.tsd does.
    ASSERT_NE(index.Find("dane\\baza.dat"), nullptr);
    EXPECT_TRUE(Rebuild(*index.Find("big.bin")) == big) << "the store does not rebuild the file";
    EXPECT_TRUE(Rebuild(*index.Find("dane\\baza.dat")) == records)
        << "the store does not rebuild the file";
}

// A signed publish must list the delta index in index.tsd.sums under its tree path, with the hash
// and size of the .chunks file as it was written.
TEST_F(DeltaPublishTest, TheSignedManifestVouchesForTheDeltaIndex) {
    tmp.Write("rel/big.bin", big);
    ASSERT_EQ(RunTool({"keygen", "--secret-key", (tmp.Path() / "k.key").string(), "--public-key",
                       (tmp.Path() / "k.pub").string()})
                  .exitCode,
              0);
    ASSERT_EQ(Publish("1.0", {"--secret-key", (tmp.Path() / "k.key").string()}).exitCode, 0);
    const auto manifest = ParseManifest(ReadFile(Index().string() + ".sums"));
    ASSERT_TRUE(manifest);
    const TManifestEntry* entry = manifest->Find("/Tessivane/Vantora/index.tsd.chunks");
    ASSERT_NE(entry, nullptr);
    const std::string text = ReadFile(Index().string() + ".chunks");
    EXPECT_EQ(entry->Sha256, Sha256(text));
    EXPECT_EQ(entry->Size, static_cast<std::int64_t>(text.size()));
}

// A 100-byte change at offset 700000 should touch only the chunks around it, so the republish may
// add only a few store files. Rebuild then checks every chunk of the new list by hash, so a chunk
// still damaged fails the test.
TEST_F(DeltaPublishTest, ARepublishStoresOnlyWhatChangedAndMendsADamagedChunk) {
    tmp.Write("rel/big.bin", big);
    ASSERT_EQ(Publish("1.0").exitCode, 0);
    const std::size_t before = StoreFiles();
    // A chunk damaged in the store, as a crash or a disk might leave it.
    const auto list = ParseChunkList(
        *ZstdDecompress(ReadFile(Tree() / ChunkStorePath(DeltaIndex().Entries.at(0).ListSha256)),
                        DeltaIndex().Entries.at(0).ListSize));
    ASSERT_TRUE(list);
    // at(100) needs a list of more than 100 chunks, which the 1.5 MiB file is expected to give.
    const fs::path damaged = Tree() / ChunkStorePath(list->Chunks.at(100).Sha256);
    // The damage keeps the file's size, so only a check of the content can tell it apart from a
    // good chunk.
    WriteFile(damaged, std::string(fs::file_size(damaged), 'x'));

    std::string changed = big;
    changed.replace(700000, 100, std::string(100, 'z'));
    tmp.Write("rel/big.bin", changed);
    const auto run = Publish("1.1");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // One or two chunks around the change, the new list and the mended chunk.
    EXPECT_LE(StoreFiles() - before, 4u);
    EXPECT_NE(run.out.find("new chunks"), std::string::npos);
    EXPECT_TRUE(Rebuild(DeltaIndex().Entries.at(0)) == changed)
        << "the store does not rebuild the file";
}

// The first publish writes a module name into the modules list in UTF-8. The later publish of
// Vantora uses the default encoding, so it fails only at the step where it rewrites that list.
TEST_F(DeltaPublishTest, AFailedPublishLeavesNoChunkAndNoReleaseFileInTheStore) {
    // A module the Windows-1250 modules list cannot name makes the publish fail at its end,
    // after the chunks were staged.
    tmp.Write("other/a.txt", "a");
    ASSERT_EQ(RunTool({"publish", "--root", Tree().string(), "--module", "文", "--version", "1",
                       "--from", (tmp.Path() / "other").string(), "--encoding", "utf-8"})
                  .exitCode,
              0);
    const auto before = test::TreeSnapshot(Tree());
    tmp.Write("rel/big.bin", big);
    const auto run = Publish("1.0");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(test::TreeSnapshot(Tree()), before);
    // This is checked apart from the snapshot, so even an empty chunks folder left behind fails
    // the test.
    EXPECT_FALSE(fs::exists(Tree() / "Tessivane/chunks"));

    // A --source-dir inside the chunk store is rejected as a usage error (exit 2) and changes
    // nothing.
    EXPECT_EQ(
        Publish("1.0", {"--encoding", "utf-8", "--source-dir", "/Tessivane/chunks/x/"}).exitCode,
        2);
    EXPECT_EQ(test::TreeSnapshot(Tree()), before);
}

TEST_F(DeltaPublishTest, PruneRemovesWhatNoReleaseNamesOnceTheNewestHasBeenLive) {
    tmp.Write("rel/big.bin", big);
    ASSERT_EQ(Publish("1.0").exitCode, 0);
    const TDeltaIndex first = DeltaIndex();
    std::string changed = big;
    // Replacing 3000 bytes at 500000 with random data changes a few chunks; the rest are shared by
    // both releases.
    changed.replace(500000, 3000, Random(3000, 3));
    tmp.Write("rel/big.bin", changed);
    ASSERT_EQ(Publish("1.1").exitCode, 0);
    fs::create_directories(Tree() / "Tessivane/chunks/00");
    // The file imitates a staged file that a failed publish left in the store; prune must remove
    // it, and StoreFiles counts it.
    WriteFile(Tree() / "Tessivane/chunks/00/.tsv-staged-1-2-x.zst", "left by a failed publish");
    const std::size_t stored = StoreFiles();
    const auto prune = [&](const std::string& hours) {
        return RunTool({"prune", "--root", Tree().string(), "--grace-hours", hours});
    };

    // With a one-hour grace, the newest release has not been live long enough, so nothing is
    // removed.
    const auto early = prune("1");
    EXPECT_EQ(early.exitCode, 0) << early.err;
    EXPECT_NE(early.out.find("nothing pruned"), std::string::npos) << early.out;
    EXPECT_EQ(StoreFiles(), stored);

    const auto done = prune("0");
    ASSERT_EQ(done.exitCode, 0) << done.err;
    // The old list, the chunks only the old release had and the leftover.
    EXPECT_GE(stored - StoreFiles(), 3u);
    EXPECT_LE(stored - StoreFiles(), 6u);
    EXPECT_FALSE(fs::exists(Tree() / ChunkStorePath(first.Entries.at(0).ListSha256)));
    EXPECT_TRUE(Rebuild(DeltaIndex().Entries.at(0)) == changed)
        << "the store does not rebuild the file";
    // find returning 0 means the output begins with "removed 0 files": a second prune finds
    // nothing left to remove.
    EXPECT_EQ(prune("0").out.find("removed 0 files"), 0u);

    // What it cannot read stops it before anything goes.
    WriteFile(Index().string() + ".chunks", "broken");
    const auto before = test::TreeSnapshot(Tree());
    const auto refused = prune("0");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("nothing pruned"), std::string::npos) << refused.err;
    EXPECT_EQ(test::TreeSnapshot(Tree()), before);
}

} // namespace
