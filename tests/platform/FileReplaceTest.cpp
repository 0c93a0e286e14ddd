/*
 * Tests TStagedBatch, which stages replacement files as temporary siblings inside an application
 * folder and renames them onto their targets only at Commit. It also tests RemoveStaleStagedCopies
 * and WriteFileAtomically. Stage copies a source into a staged copy, or moves it when the source
 * is given up. Reserve hands out a descriptor for a download written in place, which must be
 * completed and then adopted before Commit uses it. A batch owns its staged copies: destroying it
 * uncommitted, or a failed stage, removes them, and moving a batch moves that ownership, while
 * targets are resolved beneath the folder so that links and .. cannot lead a write outside it.
 */
#include "platform/FileReplace.h"

#include "support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv::platform {
namespace {

namespace fs = std::filesystem;

// Every name in the folder, temporary siblings included.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so that tests can compare against a fixed list whatever order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileReplaceTest, StagedCopiesReplaceTheirTargetsOnlyWhenCommitted) {
    test::TempFolder folder;
    const auto a = folder.Write("new/a.txt", "new a");
    const auto b = folder.Write("new/b.txt", "new b");
    const auto c = folder.Write("new/c.txt", "new c");
    const auto d = folder.Write("new/d.txt", "new d");
    folder.Write("app/a.txt", "old a");
    const std::string app = folder.Dir() + "app/";

    TStagedBatch batch(app);
    for (const auto& [source, target] :
         {std::pair{a, "a.txt"}, {b, "b.txt"}, {c, "c.txt"}, {d, "d.txt"}})
        ASSERT_TRUE(batch.Stage(source, target, {}, {}).Ok()) << target;
    // Four staged copies exist, none of them visible yet under its target name.
    EXPECT_EQ(batch.Size(), 4u);
    EXPECT_EQ(folder.Read("app/a.txt"), "old a");
    EXPECT_FALSE(fs::exists(folder.Path() / "app/b.txt"));

    // Targets that turned into folders meanwhile cannot be replaced, each reported on its own;
    // the others still are.
    fs::create_directories(folder.Path() / "app/c.txt/inside");
    fs::create_directories(folder.Path() / "app/d.txt/inside");
    // Commit still renames the other copies when some targets fail, and it reports the failures in
    // staging order, c.txt before d.txt.
    const auto failed = batch.Commit();
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].Failure, TFileFailure::Target);
    EXPECT_EQ(failed[0].Path, app + "c.txt");
    // The rfind at position 0 checks that the message starts with the full target path followed by
    // a colon.
    EXPECT_EQ(failed[0].Message.rfind(app + "c.txt: ", 0), 0u) << failed[0].Message;
    EXPECT_EQ(failed[1].Path, app + "d.txt");
    EXPECT_EQ(folder.Read("app/a.txt"), "new a");
    EXPECT_EQ(folder.Read("app/b.txt"), "new b");
    // Commit empties the batch even when some renames failed.
    EXPECT_TRUE(batch.Empty());
    // The staged copies for c.txt and d.txt were removed as well, so only the four target names
    // remain.
    EXPECT_EQ(NamesIn(folder.Path() / "app"),
              (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}))
        << "no staged copy is left behind";
}

// A download written straight into its staged copy replaces its target only when it was
// completed and then adopted; every other reserved copy goes at the commit or with the batch.
TEST(FileReplaceTest, AReservedCopyReplacesItsTargetOnlyWhenCompletedAndAdopted) {
    test::TempFolder folder;
    for (const char* name : {"adopted", "completed", "reserved", "dropped"})
        folder.Write(std::string("app/") + name, "old");
    ::chmod((folder.Path() / "app/adopted").c_str(), 0640);
    const std::string app = folder.Dir() + "app/";
    TStagedBatch batch(app);
    // ids holds the id Reserve gave each name; Complete and Drop need it later.
    std::map<std::string, std::size_t> ids;
    for (const char* name : {"adopted", "completed", "reserved", "dropped", "sub/new.sh"}) {
        if (std::string_view(name).starts_with("sub/"))
            fs::create_directories(folder.Path() / "app/sub");
        TUniqueFd fd;
        ASSERT_TRUE(batch.Reserve(name, fd, ids[name]).Ok()) << name;
        const std::string content = std::string("#!new ") + name;
        ASSERT_EQ(::write(fd.Get(), content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        // finished counts calls to the finish callback; the callback always returns true, so
        // completion goes ahead.
        int finished = 0;
        if (std::string_view(name) != "reserved") {
            ASSERT_TRUE(batch
                            .Complete(ids[name], fd.Get(),
                                      static_cast<std::int64_t>(content.size()), content,
                                      [&](int, std::string&) { return ++finished > 0; })
                            .Ok());
        }
        // reserved is written but never completed, so its callback is never called.
        EXPECT_EQ(finished, std::string_view(name) == "reserved" ? 0 : 1) << name;
    }
    // Dropping a completed copy sets its CompletedSize back to -1, the same as a copy that was
    // never completed.
    batch.Drop(ids["dropped"]);
    EXPECT_EQ(batch.CompletedSize("dropped"), -1);
    EXPECT_EQ(batch.CompletedSize("reserved"), -1);
    // A completed copy reports its byte count. sizeof counts the terminating null, hence the minus
    // one, which gives 13.
    EXPECT_EQ(batch.CompletedSize("adopted"),
              static_cast<std::int64_t>(sizeof "#!new adopted" - 1));
    // Adopt refuses a copy that was never completed.
    EXPECT_FALSE(batch.Adopt("reserved").Ok());
    ASSERT_TRUE(batch.Adopt("adopted").Ok());
    ASSERT_TRUE(batch.Adopt("sub/new.sh").Ok());
    // Adopting does not touch the target; only Commit does.
    EXPECT_EQ(folder.Read("app/adopted"), "old");

    // Commit puts only adopted copies in place. The completed-but-unadopted, reserved and dropped
    // copies are removed and their old files stay.
    EXPECT_TRUE(batch.Commit().empty());
    EXPECT_EQ(folder.Read("app/adopted"), "#!new adopted");
    EXPECT_EQ(folder.Read("app/sub/new.sh"), "#!new sub/new.sh");
    for (const char* name : {"completed", "reserved", "dropped"})
        EXPECT_EQ(folder.Read(std::string("app/") + name), "old") << name;
    struct stat st {};
    ASSERT_EQ(::stat((folder.Path() / "app/adopted").c_str(), &st), 0);
    // 07777 keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a replaced file keeps its mode";
    ASSERT_EQ(::stat((folder.Path() / "app/sub/new.sh").c_str(), &st), 0);
    // A file with no earlier target, here a script, ends up with mode 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "a new script is executable";
    // No staged copy is left beside the targets.
    EXPECT_EQ(NamesIn(folder.Path() / "app"),
              (std::vector<std::string>{"adopted", "completed", "dropped", "reserved", "sub"}));
    EXPECT_EQ(NamesIn(folder.Path() / "app/sub"), std::vector<std::string>{"new.sh"});
}

// A reserved copy whose folder was replaced or that leads out of the root is never adopted, and a
// copy cannot be reserved through such a folder; a batch gone uncommitted removes its copies.
TEST(FileReplaceTest, AReservedCopyIsAdoptedOnlyWhereItWasMade) {
    test::TempFolder folder;
    fs::create_directories(folder.Path() / "app/dane");
    fs::create_directories(folder.Path() / "outside");
    // app/link is a folder link that leads out of app.
    fs::create_symlink(folder.Path() / "outside", folder.Path() / "app/link");
    const std::string app = folder.Dir() + "app/";
    {
        TStagedBatch batch(app);
        TUniqueFd fd;
        std::size_t id = 0;
        // Reserving through the outward link fails and leaves fd unset.
        EXPECT_FALSE(batch.Reserve("link/x", fd, id).Ok());
        EXPECT_FALSE(fd.Valid());
        ASSERT_TRUE(batch.Reserve("dane/x", fd, id).Ok());
        // An empty completion: size 0, no content and no finish callback.
        ASSERT_TRUE(batch.Complete(id, fd.Get(), 0, {}, {}).Ok());
        fs::rename(folder.Path() / "app/dane", folder.Path() / "outside/dane");
        // dane is replaced by a link to the same folder, now outside app, so the copy still exists
        // but is no longer beneath the root.
        fs::create_symlink(folder.Path() / "outside/dane", folder.Path() / "app/dane");
        const TFileResult adopted = batch.Adopt("dane/x");
        EXPECT_FALSE(adopted.Ok());
        // A failed Adopt reports the target's full path under the root.
        EXPECT_EQ(adopted.Path, app + "dane/x");
        fs::remove(folder.Path() / "app/dane");
        // Putting dane back lets the test see that the copy still exists, and then that the
        // batch's destructor removes it.
        fs::rename(folder.Path() / "outside/dane", folder.Path() / "app/dane");
        ASSERT_EQ(NamesIn(folder.Path() / "app/dane").size(), 1u);
    }
    EXPECT_TRUE(NamesIn(folder.Path() / "app/dane").empty()) << "the batch removed its copy";
    EXPECT_TRUE(NamesIn(folder.Path() / "outside").empty());
}

TEST(FileReplaceTest, CommitRenamesInTheOrderStaged) {
    test::TempFolder folder;
    const auto first = folder.Write("new/first", "first");
    const auto second = folder.Write("new/second", "second");
    fs::create_directories(folder.Path() / "app");
    TStagedBatch batch(folder.Dir() + "app");
    ASSERT_TRUE(batch.Stage(first, "f", {}, {}).Ok());
    // Staging the same target twice is accepted, and both copies exist until Commit.
    ASSERT_TRUE(batch.Stage(second, "f", {}, {}).Ok());
    EXPECT_TRUE(batch.Commit().empty());
    // The later staging wins because renames happen in staging order.
    EXPECT_EQ(folder.Read("app/f"), "second");
    EXPECT_EQ(NamesIn(folder.Path() / "app"), std::vector<std::string>{"f"});
}

TEST(FileReplaceTest, ABatchGoneWithoutCommitLeavesEveryTargetAsItWas) {
    test::TempFolder folder;
    const auto a = folder.Write("new/a.txt", "new a");
    const auto b = folder.Write("new/b.txt", "new b");
    folder.Write("app/a.txt", "old a");
    const std::string app = folder.Dir() + "app/";
    {
        // A batch handed on owns the copies; the one it came from leaves them alone.
        TStagedBatch handedOn(app);
        {
            TStagedBatch batch(app);
            ASSERT_TRUE(batch.Stage(a, "a.txt", {}, {}).Ok());
            // Move assignment hands the staged copy of a.txt over, so the moved-from batch must
            // not remove it when it is destroyed right after.
            handedOn = std::move(batch);
        }
        // a.txt plus its staged copy.
        EXPECT_EQ(NamesIn(folder.Path() / "app").size(), 2u);
        // Move construction passes ownership on once more.
        TStagedBatch last(std::move(handedOn));
        ASSERT_TRUE(last.Stage(b, "b.txt", {}, {}).Ok());
        EXPECT_EQ(NamesIn(folder.Path() / "app").size(), 3u);
    }
    // Destroying last without a commit removed both staged copies and left a.txt as it was.
    EXPECT_EQ(NamesIn(folder.Path() / "app"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(folder.Read("app/a.txt"), "old a");

    // A failure in the middle of a copy (here the progress callback throws) leaves nothing
    // either, and the batch stays as it was.
    TStagedBatch batch(app);
    ASSERT_TRUE(batch.Stage(a, "a.txt", {}, {}).Ok());
    // The progress callback receives byte counts; throwing from it stops the copy part-way.
    const auto fail = [](std::int64_t) { throw std::runtime_error("stop"); };
    // The exception passes through Stage to the caller.
    EXPECT_THROW((void)batch.Stage(b, "b.txt", fail, {}), std::runtime_error);
    // The aborted stage added nothing to the batch and left no partial copy: only a.txt and the
    // first staged copy remain.
    EXPECT_EQ(batch.Size(), 1u);
    EXPECT_EQ(NamesIn(folder.Path() / "app").size(), 2u);
    EXPECT_TRUE(batch.Commit().empty());
    EXPECT_EQ(NamesIn(folder.Path() / "app"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(folder.Read("app/a.txt"), "new a");
}

TEST(FileReplaceTest, StagingFailuresHaveTheirCategoriesAndLeaveNothing) {
    test::TempFolder folder;
    const auto source = folder.Write("new/a.txt", "new a");
    folder.Write("app/a.txt", "old a");
    fs::create_directories(folder.Path() / "folder");
    fs::create_directories(folder.Path() / "app/sub");
    const std::string app = folder.Dir() + "app/";
    // A finish callback that refuses by filling in the error and returning false.
    const auto refuse = [](int, std::string& error) {
        error = "finish refused";
        return false;
    };
    const std::string missing = folder.Dir() + "new/none";
    const std::string aFolder = folder.Dir() + "folder";
    const std::string target = "a.txt";
    struct Case {
        const char* what;
        std::string source;
        std::string target; // in app/
        TCopyFinish finish;
        TFileFailure failure; // Source failures name the source, the others the target
    };
    const Case cases[] = {
        {"missing source", missing, target, {}, TFileFailure::Source},
        {"folder as source", aFolder, target, {}, TFileFailure::Source},
        {"no folder for the target", source, "none/a.txt", {}, TFileFailure::Target},
        {"a folder as the target", source, "sub", {}, TFileFailure::Target},
        {"a target out of the folder", source, "../folder/a.txt", {}, TFileFailure::Target},
        {"onto itself", app + target, target, {}, TFileFailure::Refused},
        {"finish refused", source, target, refuse, TFileFailure::Target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStagedBatch batch(app);
        const TFileResult r = batch.Stage(c.source, c.target, {}, c.finish);
        EXPECT_EQ(r.Failure, c.failure);
        EXPECT_EQ(r.Path, c.failure == TFileFailure::Source ? c.source : app + c.target);
        EXPECT_FALSE(r.Message.empty());
        // Every failure leaves the batch empty and every folder unchanged, so no partial copy
        // survives.
        EXPECT_TRUE(batch.Empty());
        EXPECT_EQ(NamesIn(folder.Path() / "app"), (std::vector<std::string>{"a.txt", "sub"}));
        EXPECT_TRUE(fs::is_empty(folder.Path() / "app/sub"));
        EXPECT_TRUE(fs::is_empty(folder.Path() / "folder"));
        EXPECT_EQ(folder.Read("app/a.txt"), "old a");
    }
}

TEST(FileReplaceTest, AGivenUpSourceIsMovedAndStillGetsItsMode) {
    test::TempFolder folder;
    const auto download = folder.Write("tmp/tool", "#!/bin/sh\necho 1\n");
    // The source is only readable and writable by its owner, which is not the mode it ends up
    // with.
    fs::permissions(download, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(folder.Path() / "app");

    TStagedBatch batch(folder.Dir() + "app");
    std::int64_t reported = 0;
    // The trailing true gives up the source, so it is moved; the progress callback is still told
    // its size.
    ASSERT_TRUE(batch
                    .Stage(
                        download, "tool", [&](std::int64_t n) { reported = n; }, {}, true)
                    .Ok());
    EXPECT_FALSE(fs::exists(download));
    // 17 is the byte length of the script: 10 bytes for the first line with its newline, plus 7
    // for the second.
    EXPECT_EQ(reported, 17);
    ASSERT_TRUE(batch.Commit().empty());
    EXPECT_EQ(folder.Read("app/tool"), "#!/bin/sh\necho 1\n");
    // The moved file gets 0755 rather than keeping the source's 0600.
    EXPECT_EQ(fs::status(folder.Path() / "app/tool").permissions() & fs::perms::all,
              fs::perms(0755));
}

// lstat rather than stat, so that a link is reported as itself; a failure is recorded without
// stopping the test.
struct stat Lstat(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// What a user who can write the module folder plants there must not turn a replacement into a
// write elsewhere, a set-id file or a file that stays theirs.
TEST(FileReplaceTest, LinksSetIdBitsAndForeignOwnersDoNotCarryOver) {
    test::TempFolder folder;
    const fs::path outside = folder.Write("outside/secret", "outside");
    ::chmod(outside.c_str(), 04755);
    fs::create_directories(folder.Path() / "outside/dir");
    const fs::path app = folder.Path() / "app";
    fs::create_directories(app);
    fs::create_symlink(outside, app / "linked.bin");
    // app/sub leads out to an empty folder outside.
    fs::create_directory_symlink(folder.Path() / "outside/dir", app / "sub");
    ::chmod(folder.Write("app/setid.bin", "old").c_str(), 06775);
    // Changing a file's owner needs root, so the foreign-owner cases run only as root.
    const bool root = ::geteuid() == 0;
    if (root) {
        const auto theirs = folder.Write("app/theirs.bin", "old");
        // Gives the file an owner and group other than the running root user.
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        ::chmod(theirs.c_str(), 0640);
    }
    const auto source = folder.Write("new/file", "new content");

    const struct {
        const char* relative;
        bool staged;
        unsigned mode; // of the file put in place
    } cases[] = {
        {"linked.bin", true, 0644}, // the link gives way to a file of its own
        {"setid.bin", true, 0775},
        {"theirs.bin", true, 0640},
        {"sub/x.bin", false, 0}, // its folder leads out
    };
    TStagedBatch batch(app.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        // Without root, theirs.bin was never made, so it is skipped both here and in the checks
        // below.
        if (!root && std::string(c.relative) == "theirs.bin")
            continue;
        const TFileResult r = batch.Stage(source, c.relative, {}, {});
        EXPECT_EQ(r.Ok(), c.staged) << r.Message;
    }
    ASSERT_TRUE(batch.Commit().empty());
    for (const auto& c : cases) {
        if (!c.staged || (!root && std::string(c.relative) == "theirs.bin"))
            continue;
        SCOPED_TRACE(c.relative);
        const struct stat st = Lstat(app / c.relative);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // A link is replaced by 0644, setid.bin keeps 0775 without its set-id bits, and theirs.bin
        // keeps 0640.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // Every replaced file belongs to the running user, whatever its earlier owner.
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(test::ReadFile(app / c.relative), "new content");
    }
    // The link's target kept its content and mode, and nothing was created through sub.
    EXPECT_EQ(test::ReadFile(outside), "outside");
    EXPECT_EQ(Lstat(outside).st_mode & 07777, 04755u);
    EXPECT_TRUE(fs::is_empty(folder.Path() / "outside/dir"));

    // Another user's files, in place or downloaded, need root to be made.
    if (!root)
        GTEST_SKIP() << "another user's file needs root";
    // A download that is not this user's own file is copied, not moved in.
    const auto planted = folder.Write("new/planted", "planted");
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    TStagedBatch more(app.string());
    // The source is given up but is not the running user's file, so Stage copies it instead of
    // moving it.
    ASSERT_TRUE(more.Stage(planted, "planted.bin", {}, {}, true).Ok());
    ASSERT_TRUE(more.Commit().empty());
    // The source is still there.
    EXPECT_TRUE(fs::exists(planted));
    // The copy belongs to root, the running user.
    EXPECT_EQ(Lstat(app / "planted.bin").st_uid, 0u);
}

TEST(FileReplaceTest, StaleStagedCopiesOfOursGoAndNothingElse) {
    test::TempFolder folder;
    const fs::path app = folder.Path() / "app";
    // Both leftovers have the staged-copy form: a dot, the target name, .tsv- and a six-character
    // suffix, and they are found at any depth.
    for (const char* leftover : {"app/.a.txt.tsv-AbC123", "app/sub/deep/.b.dll.tsv-xyz789"})
        folder.Write(leftover, "half");
    // Each of these misses part of that form (a five-character suffix, an empty target name, no
    // leading dot), or is reachable only through a link.
    for (const char* kept : {"app/keep.txt", "app/.c.tsv-12345", "app/.tsv-ABCDEF",
                             "app/x.tsv-ABCDEF", "outside/.d.tsv-ABCDEF"})
        folder.Write(kept, "keep");
    // A folder named like a staged copy is not removed.
    fs::create_directories(app / ".e.tsv-ABCDEF");
    fs::create_directory_symlink(folder.Path() / "outside", app / "link");
    if (::geteuid() == 0) {
        // As root, a copy of that form owned by another user.
        const auto theirs = folder.Write("app/.f.tsv-ABCDEF", "theirs");
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    }

    // The return value counts removed copies: just the two leftovers.
    EXPECT_EQ(RemoveStaleStagedCopies(app.string()), 2);

    EXPECT_FALSE(fs::exists(app / ".a.txt.tsv-AbC123"));
    EXPECT_FALSE(fs::exists(app / "sub/deep/.b.dll.tsv-xyz789"));
    for (const char* kept : {"app/keep.txt", "app/.c.tsv-12345", "app/.tsv-ABCDEF",
                             "app/x.tsv-ABCDEF", "outside/.d.tsv-ABCDEF", "app/.e.tsv-ABCDEF"})
        EXPECT_TRUE(fs::exists(folder.Path() / kept)) << kept;
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's staged copy needs root";
    EXPECT_TRUE(fs::exists(app / ".f.tsv-ABCDEF")) << "another user's copy is not ours to remove";
}

// The caller decides on each copy from what it is told; a record goes with its copy, and one
// without a copy (or half written) goes anyway.
TEST(FileReplaceTest, AStaleCopyTheCallerKeepsStaysWithItsRecord) {
    test::TempFolder folder;
    const fs::path app = folder.Path() / "app";
    // A copy the caller keeps, together with its record and a half-written .partial-new.
    folder.Write("app/sub/.baza.dat.tsv-Kept01", "start of the file");
    folder.Write("app/sub/.baza.dat.tsv-Kept01.partial", "record");
    folder.Write("app/sub/.baza.dat.tsv-Kept01.partial-new", "half a record");
    // A copy the caller lets go, together with its record.
    folder.Write("app/.a.txt.tsv-Gone01", "half");
    folder.Write("app/.a.txt.tsv-Gone01.partial", "record");
    // A record whose copy is gone.
    folder.Write("app/.c.txt.tsv-None01.partial", "a record without its copy");

    std::vector<TStagedLeftover> seen;
    // The callback is given each stale copy and returns true to keep it.
    const auto keep = [&](const TStagedLeftover& leftover) {
        seen.push_back(leftover);
        return leftover.Name == ".baza.dat.tsv-Kept01";
    };
    // Only the Gone01 copy counts. Its record, the record without a copy and the half-written
    // record are removed without being counted.
    EXPECT_EQ(RemoveStaleStagedCopies(app.string(), keep), 1);

    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(app))
        if (e.is_regular_file())
            left.push_back(fs::relative(e.path(), app).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"sub/.baza.dat.tsv-Kept01",
                                              "sub/.baza.dat.tsv-Kept01.partial"}));
    // The callback was called for the two copies, not for any record.
    ASSERT_EQ(seen.size(), 2u);
    const auto& kept = seen[0].Name == ".baza.dat.tsv-Kept01" ? seen[0] : seen[1];
    // Folder is relative to the root and Target is the name the copy stands for. Size is its byte
    // count, 17 for "start of the file".
    EXPECT_EQ(kept.Folder, "sub");
    EXPECT_EQ(kept.Target, "baza.dat");
    EXPECT_EQ(kept.Size, 17);
    EXPECT_EQ(kept.Record, std::optional<std::string>("record"));
    // The copy was just written, so it is less than a minute old.
    EXPECT_LT(kept.AgeSeconds, 60);
}

TEST(FileReplaceTest, AWholeFileWrittenAtomicallyReplacesALinkNotItsTarget) {
    test::TempFolder folder;
    const auto target = folder.Write("elsewhere/job", "theirs");
    fs::create_directories(folder.Path() / "cron");
    fs::create_symlink(target, folder.Path() / "cron/job");

    // The link itself is replaced by a new file, and the file it pointed to keeps its content.
    EXPECT_TRUE(WriteFileAtomically(folder.Dir() + "cron/job", "ours\n", 0644).Ok());
    EXPECT_FALSE(fs::is_symlink(folder.Path() / "cron/job"));
    EXPECT_EQ(folder.Read("cron/job"), "ours\n");
    EXPECT_EQ(folder.Read("elsewhere/job"), "theirs");
    EXPECT_EQ(fs::status(folder.Path() / "cron/job").permissions(), fs::perms(0644));

    // A target that cannot be replaced leaves it as it was and no temporary file.
    fs::create_directories(folder.Path() / "cron/dir/inside");
    // Failures carry the errno: EISDIR for a folder target and ENOENT when the target's folder is
    // missing.
    EXPECT_EQ(WriteFileAtomically(folder.Dir() + "cron/dir", "x", 0644).SystemError, EISDIR);
    EXPECT_EQ(WriteFileAtomically(folder.Dir() + "missing/job", "x", 0644).SystemError, ENOENT);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.Path() / "cron"))
        ++entries;
    // Only job and dir remain in cron, so the failed writes left no temporary file.
    EXPECT_EQ(entries, 2);
}

} // namespace
} // namespace tsv::platform
