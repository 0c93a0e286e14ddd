/*
 * Tests TLocalChunks, which rebuilds a wanted file from a local copy using a published chunk list.
 * Place writes into a new file the wanted chunks found in the local copy, Missing lists the rest,
 * and Fill fetches those through a callback and writes them, returning an empty string on success.
 * The helpers cut contents with CutChunks under ChunkParamsForSize, both to make the list and the
 * server's chunk store and to work out what one pass over the local copy fails to find.
 * SampledShare estimates from samples how much the local copy shares with the list.
 */
#include "engine/delta/LocalChunks.h"

#include "formats/Chunker.h"
#include "platform/UniqueFd.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace tsv {
namespace {

// The same seed gives the same bytes; they are filled 8 at a time, and the last word is cut short
// when size is not a multiple of 8.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = random();
        bytes.replace(i, std::min<std::size_t>(8, size - i), reinterpret_cast<const char*>(&value),
                      std::min<std::size_t>(8, size - i));
    }
    return bytes;
}

// Cuts `content` in one pass from its start: the chunks by digest, in order.
std::vector<std::pair<TSha256, std::string>> Cut(const std::string& content,
                                                 const TChunkParams& params) {
    std::vector<std::pair<TSha256, std::string>> chunks;
    std::size_t at = 0;
    // Hands out the next bytes up to capacity; returns 0 once the content is used up.
    const TChunkRead read = [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t size = std::min(capacity, content.size() - at);
        std::copy_n(content.data() + at, size, buffer);
        at += size;
        return static_cast<std::int64_t>(size);
    };
    // The offset is not needed here; returning true keeps the cutting going.
    CutChunks(read, params, [&](std::uint64_t, std::string_view chunk) {
        chunks.emplace_back(Sha256(chunk), std::string(chunk));
        return true;
    });
    return chunks;
}

struct TRebuilt {
    std::string Content;
    std::set<TSha256> Fetched;
};

// The list of `wanted` as the maker's tool publishes it, and its chunks as the server holds them.
TChunkList ListOf(const std::string& wanted, std::map<TSha256, std::string>* server = nullptr) {
    TChunkList list;
    list.Params = ChunkParamsForSize(wanted.size());
    list.FileSize = wanted.size();
    list.FileSha256 = Sha256(wanted);
    for (auto& [digest, bytes] : Cut(wanted, list.Params)) {
        list.Chunks.push_back({digest, static_cast<std::uint32_t>(bytes.size()), 1});
        if (server != nullptr)
            server->emplace(digest, std::move(bytes));
    }
    return list;
}

// Builds `wanted` from `local` as the updater does: Place, then Fill with the chunks it lacks.
TRebuilt Rebuild(const std::string& local, const std::string& wanted) {
    std::map<TSha256, std::string> server;
    const TChunkList list = ListOf(wanted, &server);
    test::TempFolder folder;
    folder.Write("old", local);
    platform::TReadOnlyFile file;
    EXPECT_TRUE(file.Open((folder.Path() / "old").string()).Ok());
    // O_EXCL means the new file must not exist yet; it is created readable and writable by the
    // owner only.
    const platform::TUniqueFd fd(
        ::open((folder.Path() / "new").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));

    TRebuilt rebuilt;
    TLocalChunks chunks(list);
    EXPECT_TRUE(chunks.Place(file, fd.Get()));
    std::set<TSha256> missing;
    for (const TChunkRef& chunk : chunks.Missing())
        missing.insert(chunk.Sha256);
    // The fetcher checks that it is asked only for chunks Missing listed, and only once each, even
    // when the wanted file repeats a chunk.
    EXPECT_EQ(chunks.Fill(fd.Get(),
                          [&](const TChunkRef& chunk) -> std::optional<std::string> {
                              EXPECT_TRUE(missing.contains(chunk.Sha256));
                              EXPECT_TRUE(rebuilt.Fetched.insert(chunk.Sha256).second);
                              return server.at(chunk.Sha256);
                          }),
              "");
    // Every missing chunk was fetched.
    EXPECT_EQ(rebuilt.Fetched, missing);
    rebuilt.Content = folder.Read("new");
    return rebuilt;
}

// The chunks of `wanted` that one pass over `local` from its start does not find.
std::set<TSha256> MissingInOnePass(const std::string& local, const std::string& wanted) {
    const TChunkParams params = ChunkParamsForSize(wanted.size());
    std::set<TSha256> have;
    for (const auto& chunk : Cut(local, params))
        have.insert(chunk.first);
    std::set<TSha256> missing;
    for (const auto& chunk : Cut(wanted, params))
        if (!have.contains(chunk.first))
            missing.insert(chunk.first);
    return missing;
}

TEST(LocalChunksTest, BuildsTheNewFileAndFetchesOnlyWhatTheLocalCopyLacks) {
    // 20 MiB: a large copy is cut in parts side by side; an edit right where a part begins must
    // cost no more than anywhere else.
    const std::size_t size = 20 * 1024 * 1024;
    const std::string old = RandomBytes(size, 7);
    struct TCase {
        const char* Name;
        std::string Local;
        std::string Wanted;
    };
    std::string scattered = old;
    // Replaces 4096 bytes every size/16 from offset 100000, then inserts 1 KiB at offset 1000,
    // which shifts everything after it.
    for (std::size_t at = 100'000; at + 4096 < size; at += size / 16)
        scattered.replace(at, 4096, RandomBytes(4096, static_cast<unsigned>(at)));
    scattered.insert(1000, RandomBytes(1024, 1));
    std::string atTheSplit = old;
    atTheSplit.insert(size / 2, "inserted where the second part begins");
    // The same chunk many times over (a run of zeros) and a chunk the old copy has twice.
    std::string repeated = old.substr(0, size / 4) + std::string(size / 4, '\0') +
                           old.substr(0, size / 4) + old.substr(size / 2, size / 4);
    const TCase cases[] = {
        {"scattered", old, scattered},
        {"insertion at the split", old, atTheSplit},
        {"repeated chunks", old, repeated},
        {"unchanged", old, old},
        {"nothing shared", RandomBytes(size, 8), old},
        {"only the second half shared", RandomBytes(size / 2, 9) + old.substr(size / 2), old},
        {"shorter local copy", old.substr(0, size / 3), old},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRebuilt rebuilt = Rebuild(c.Local, c.Wanted);
        ASSERT_EQ(rebuilt.Content.size(), c.Wanted.size());
        EXPECT_TRUE(rebuilt.Content == c.Wanted);
        // Fetching exactly what one pass from the start misses shows Place finds all of it, and
        // splitting the copy into parts costs no extra chunks.
        EXPECT_EQ(rebuilt.Fetched, MissingInOnePass(c.Local, c.Wanted));
    }
}

TEST(LocalChunksTest, AFewStretchesTellHowMuchALargeCopyShares) {
    const std::string wanted = RandomBytes(16 * 1024 * 1024, 5);
    const TChunkList list = ListOf(wanted);
    const struct {
        const char* Name;
        std::string Local;
        double Least, Most;
    } cases[] = {
        {"unchanged", wanted, 0.95, 1},
        {"replaced outright", RandomBytes(wanted.size(), 6), 0, 0},
        {"second half kept", RandomBytes(wanted.size() / 2, 7) + wanted.substr(wanted.size() / 2),
         0.4, 0.6},
        {"too small to sample: read whole", wanted.substr(0, 4 * 1024 * 1024), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempFolder folder;
        folder.Write("old", c.Local);
        platform::TReadOnlyFile file;
        ASSERT_TRUE(file.Open((folder.Path() / "old").string()).Ok());
        // Only the list and the local file feed the estimate; no new file is written.
        const double share = TLocalChunks(list).SampledShare(file);
        EXPECT_GE(share, c.Least);
        EXPECT_LE(share, c.Most);
    }
}

} // namespace
} // namespace tsv
