// Signed releases as the maker's tool writes them, checked with minisign and sha256sum rather
// than with the code that wrote them.
#include "ToolProcess.h"
#include "formats/Manifest.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using namespace tsv;
using namespace tsv::test;

namespace {

const std::string kMinisign = "/usr/bin/minisign";
// Seconds in one day, used for the expiry checks.
constexpr std::int64_t kDay = 24 * 60 * 60;

class SignedPublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kMinisign))
            GTEST_SKIP() << "minisign is not installed (scripts/deps)";
        // Each public key is written as <name>.pub next to <name>.key; Verified depends on that
        // naming.
        for (const char* name : {"maker", "other"})
            ASSERT_EQ(RunTool({"keygen", "--secret-key", Key(name), "--public-key",
                               (tmp.Path() / (std::string(name) + ".pub")).string()})
                          .exitCode,
                      0);
        std::string program(5000, '\0');
        // An xorshift generator fills the 5000 bytes with pseudo-random values that a compressor
        // cannot shrink.
        std::uint32_t x = 2463534242u; // does not pack: sent plain
        for (char& c : program) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        tmp.Write("rel/vantora.exe", program);
        // Four hundred near-identical lines, which compress well.
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "wiersz " + std::to_string(i) + " cennika\n";
        tmp.Write("rel/dane/cennik.txt", text); // packed
    }

    std::string Key(const std::string& name) const {
        return (tmp.Path() / (name + ".key")).string();
    }
    fs::path Root() const { return tmp.Path() / "root"; }
    fs::path Tree(const std::string& rel) const { return Root() / "Tessivane" / rel; }

    // Every publish here is Vantora 2.0 from rel; `extra` adds the key, expiry or share options.
    ProcessResult Publish(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"publish",  "--root",  Root().string(),
                                         "--module", "Vantora", "--version",
                                         "2.0",      "--from",  (tmp.Path() / "rel").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }

    // minisign's own verdict on `file` and its ".minisig"; the trusted comment when it verifies.
    std::optional<std::string> Verified(const fs::path& file, const std::string& key) const {
        // minisign -V looks for the signature at the file's path plus .minisig; a nonzero exit or
        // a missing trusted-comment line gives no verdict.
        const auto r = RunProcess(
            {kMinisign, "-V", "-p", (tmp.Path() / (key + ".pub")).string(), "-m", file.string()});
        const auto at = r.out.find("Trusted comment: ");
        if (r.exitCode != 0 || at == std::string::npos)
            return std::nullopt;
        // 17 is the length of "Trusted comment: "; the value runs to the end of that line, or to
        // the end of the output if no newline follows.
        return r.out.substr(at + 17, r.out.find('\n', at) - at - 17);
    }

    // A failure is recorded by the EXPECTs, but an empty comment is still returned, so the
    // caller's own checks run and report as well.
    TManifestComment Comment(const std::string& key = "maker") const {
        const auto text = Verified(Tree("Vantora/index.tsd.sums"), key);
        EXPECT_TRUE(text);
        const auto comment = ParseManifestComment(text.value_or(""));
        EXPECT_TRUE(comment) << text.value_or("");
        return comment.value_or(TManifestComment{});
    }

    TempFolder tmp;
};

TEST_F(SignedPublishTest, ManifestNamesEveryServedFileAndBothSignaturesVerify) {
    // The wall-clock window around the run bounds the publication time that the tool signs.
    const std::int64_t before = std::time(nullptr);
    auto run = Publish({"--secret-key", Key("maker")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::int64_t after = std::time(nullptr);

    const auto comment = Comment();
    EXPECT_EQ(comment.Module, "Vantora");
    EXPECT_EQ(comment.Version, "2.0");
    EXPECT_GE(comment.Published, before);
    EXPECT_LE(comment.Published, after);
    // Without --expires-days, the expiry is 60 days after publication.
    EXPECT_EQ(comment.Expires, comment.Published + 60 * kDay);
    // The modules list has its own signature, whose trusted comment repeats the manifest's
    // publication time.
    EXPECT_EQ(Verified(Tree("ModulesList.tsm"), "maker").value_or(""),
              "file=ModulesList.tsm published=" + std::to_string(comment.Published));
    EXPECT_FALSE(Verified(Tree("ModulesList.tsm"), "other"));

    // sha256sum agrees with every line, and the lines are exactly the files a client fetches.
    const auto manifest = ParseManifest(ReadFile(Tree("Vantora/index.tsd.sums")));
    ASSERT_TRUE(manifest);
    std::vector<std::string> paths;
    for (const auto& entry : manifest->Entries) {
        paths.push_back(entry.Path);
        // Entry paths start with a slash and are relative to the root, so the first character is
        // dropped.
        const fs::path file = Root() / entry.Path.substr(1);
        const auto sum = RunProcess({"/usr/bin/sha256sum", file.string()});
        // sha256sum prints 64 hex digits before the file name.
        EXPECT_EQ(sum.out.substr(0, 64), Sha256Hex(entry.Sha256)) << entry.Path;
        EXPECT_EQ(entry.Size, static_cast<std::int64_t>(fs::file_size(file))) << entry.Path;
    }
    // Order counts: the index and its -del file come first, then the packed text file as .zip and
    // the program as it is.
    EXPECT_EQ(paths, (std::vector<std::string>{"/Tessivane/Vantora/index.tsd",
                                               "/Tessivane/Vantora/index.tsd-del",
                                               "/Tessivane/Vantora/files/dane/cennik.txt.zip",
                                               "/Tessivane/Vantora/files/vantora.exe"}));

    // A republish, even within the same second, is always newer than what clients may hold.
    run = Publish({"--secret-key", Key("maker"), "--expires-days", "7"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto again = Comment();
    EXPECT_GT(again.Published, comment.Published);
    // The new 7-day expiry is counted from the republish, so it falls between the first run's end
    // plus 7 days and now plus 7 days.
    EXPECT_GE(again.Expires, after + 7 * kDay);
    EXPECT_LE(again.Expires, std::time(nullptr) + 7 * kDay);
}

// Whoever can write the tree but holds no key must not make the maker sign a publication time
// in the far future: installations would then refuse every later release as older.
TEST_F(SignedPublishTest, APreviousPublicationTimeCarriesOverOnlyWhenSignedAndNear) {
    ASSERT_EQ(Publish({"--secret-key", Key("maker")}).exitCode, 0);
    const fs::path manifest = Tree("Vantora/index.tsd.sums");
    const std::string manifestText = ReadFile(manifest);
    const std::int64_t now = std::time(nullptr);
    // Builds a trusted comment with a chosen publication time and an expiry one day away, for
    // re-signing the manifest.
    const auto comment = [now](std::int64_t published) {
        return "module=Vantora version=2.0 published=" + std::to_string(published) +
               " expires=" + std::to_string(now + kDay);
    };
    struct Case {
        const char* what;
        std::string signer; // "" : the maker's signature of a changed manifest
        std::int64_t published;
        bool carried;
        std::string why;
    };
    // A previous time carries over only when it verifies with the maker's key and lies no more
    // than 5 minutes ahead of the clock, as the warning text puts it: one minute ahead passes,
    // while an hour ahead and INT64_MAX are refused.
    const Case cases[] = {
        {"signed by another key", "other", 4102444800, false, "does not verify with this key"},
        {"the manifest changed since", "", 4102444800, false, "does not verify with this key"},
        {"far ahead of the clock", "maker", now + 3600, false, "more than 5 minutes ahead"},
        {"the largest time there is", "maker", INT64_MAX, false, "more than 5 minutes ahead"},
        {"a minute ahead", "maker", now + 60, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The manifest from the first publish is restored before each case, so the cases cannot
        // affect one another.
        test::WriteFile(manifest, manifestText);
        ASSERT_EQ(RunTool({"sign", manifest.string(), "--secret-key",
                           Key(c.signer.empty() ? "maker" : c.signer), "--trusted-comment",
                           comment(c.published)})
                      .exitCode,
                  0);
        // Appending the first 80 characters and a CRLF changes the manifest after the maker signed
        // it, so the signature no longer matches.
        if (c.signer.empty())
            test::WriteFile(manifest, manifestText + manifestText.substr(0, 80) + "\r\n");

        // This publish reads the previous manifest's signature to decide the new publication time.
        const auto run = Publish({"--secret-key", Key("maker")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::int64_t published = Comment().Published;
        if (c.carried) {
            // A carried time is advanced by one second, so the new release is still newer than the
            // one it replaces.
            EXPECT_EQ(published, c.published + 1);
        } else {
            // Otherwise the time comes from the clock during this publish.
            EXPECT_GE(published, now);
            EXPECT_LE(published, std::time(nullptr));
        }
        // The warning must appear exactly when the previous time is refused.
        EXPECT_EQ(run.out.find("warning: the previous release's signature") != std::string::npos,
                  !c.carried)
            << run.out;
        // For the carried case `why` is empty, which find always locates, so this check only tests
        // the refusals.
        EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
    }
}

TEST_F(SignedPublishTest, ASignedTreeIsNeverChangedWithoutItsKey) {
    ASSERT_EQ(Publish({"--secret-key", Key("maker")}).exitCode, 0);
    // Snapshot of the signed tree; each refused publish below must leave it unchanged.
    const auto before = test::TreeSnapshot(Root());
    // A new release file, so any publish that actually ran would change the tree.
    tmp.Write("rel/nowy.txt", "nowy");
    EXPECT_EQ(Publish({}).exitCode, 2); // would leave stale signatures behind
    // A secret key kept inside the served root is refused with exit 2.
    fs::copy_file(Key("maker"), Root() / "maker.key");
    EXPECT_EQ(Publish({"--secret-key", (Root() / "maker.key").string()}).exitCode, 2);
    fs::remove(Root() / "maker.key");
    // A negative expiry is refused too.
    EXPECT_EQ(Publish({"--secret-key", Key("maker"), "--expires-days", "-1"}).exitCode, 2);
    EXPECT_EQ(test::TreeSnapshot(Root()), before);
}

TEST_F(SignedPublishTest, ResignRenewsTheExpiryOfWhatTheKeySigned) {
    // A zero-day expiry, which resign below pushes out to 30 days.
    ASSERT_EQ(Publish({"--secret-key", Key("maker"), "--expires-days", "0"}).exitCode, 0);
    const auto published = Comment();
    const std::string manifest = ReadFile(Tree("Vantora/index.tsd.sums"));
    // A second module published before the tree was signed.
    const std::string list = ReadFile(Tree("ModulesList.tsm"));
    test::WriteFile(Tree("ModulesList.tsm"),
                    list + "Raporty;/Tessivane/Raporty/index.tsd;/Tessivane/Raporty/files/;\r\n");

    // resign keeps the publication time and version but signs a new expiry counted from now; the
    // manifest text itself is left byte for byte as it was.
    const std::int64_t before = std::time(nullptr);
    auto run = RunTool({"resign", "--root", Root().string(), "--secret-key", Key("maker"),
                        "--expires-days", "30"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A listed module without a signed manifest is reported and skipped, and the run still exits
    // with 0.
    EXPECT_NE(run.out.find("warning: Raporty has no signed manifest"), std::string::npos)
        << run.out;
    const auto renewed = Comment();
    EXPECT_EQ(renewed.Published, published.Published);
    EXPECT_EQ(renewed.Version, "2.0");
    EXPECT_GE(renewed.Expires, before + 30 * kDay);
    EXPECT_LE(renewed.Expires, std::time(nullptr) + 30 * kDay);
    EXPECT_EQ(ReadFile(Tree("Vantora/index.tsd.sums")), manifest);

    // Only what this key signed: another key, or a manifest changed in the tree, is refused and
    // nothing is renewed.
    const auto tree = test::TreeSnapshot(Root());
    EXPECT_EQ(RunTool({"resign", "--root", Root().string(), "--secret-key", Key("other")}).exitCode,
              1);
    test::WriteFile(Tree("Vantora/index.tsd.sums"), manifest + manifest.substr(0, 80) + "\r\n");
    EXPECT_EQ(RunTool({"resign", "--root", Root().string(), "--secret-key", Key("maker")}).exitCode,
              1);
    test::WriteFile(Tree("Vantora/index.tsd.sums"), manifest);
    EXPECT_EQ(test::TreeSnapshot(Root()), tree);
    // Raporty is listed but has nothing signed, so it is refused with 1 like a failed
    // verification; an unknown module gets 2.
    EXPECT_EQ(RunTool({"resign", "--root", Root().string(), "--secret-key", Key("maker"),
                       "--module", "Raporty"})
                  .exitCode,
              1);
    EXPECT_EQ(RunTool({"resign", "--root", Root().string(), "--secret-key", Key("maker"),
                       "--module", "Nieznany"})
                  .exitCode,
              2);
}

TEST_F(SignedPublishTest, TheShareIsSignedAndChangedOnlyByTheKey) {
    ASSERT_EQ(Publish({"--secret-key", Key("maker"), "--rollout", "25"}).exitCode, 0);
    // The share is part of the manifest's trusted comment.
    const std::string first = *Verified(Tree("Vantora/index.tsd.sums"), "maker");
    EXPECT_NE(first.find(" rollout=25"), std::string::npos) << first;
    const auto published = Comment();
    const std::string manifest = ReadFile(Tree("Vantora/index.tsd.sums"));
    // The module is given in lower case here, and the test expects it to find Vantora.
    const auto rollout = [this](const char* percent, const std::string& key) {
        return RunTool({"rollout", "--root", Root().string(), "--module", "vantora", "--percent",
                        percent, "--secret-key", Key(key)});
    };

    // Widened, then halted: the same release (manifest, version, publication and expiry), a new
    // share, and minisign agrees with every signature.
    for (const auto& [percent, share] : {std::pair{"60", 60}, {"100", 100}, {"0", 0}}) {
        // Each step re-signs only the trusted comment; a share of 0 is accepted here, though
        // publish refuses it below.
        const auto run = rollout(percent, "maker");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto comment = Comment();
        EXPECT_EQ(comment.Rollout, share);
        EXPECT_EQ(comment.Published, published.Published);
        EXPECT_EQ(comment.Expires, published.Expires);
        EXPECT_EQ(comment.Version, "2.0");
        EXPECT_EQ(ReadFile(Tree("Vantora/index.tsd.sums")), manifest);
    }

    // Renewing the expiry keeps the share.
    ASSERT_EQ(RunTool({"resign", "--root", Root().string(), "--secret-key", Key("maker")}).exitCode,
              0);
    // resign kept the 0 share set by the last rollout.
    EXPECT_EQ(Comment().Rollout, 0);

    // Another key, a manifest changed in the tree, a share out of range or an unsigned release:
    // refused, and the tree stays as it was.
    const auto tree = test::TreeSnapshot(Root());
    // Another key or a changed manifest gives exit 1; a share above 100 or an unknown module gives
    // exit 2.
    EXPECT_EQ(rollout("50", "other").exitCode, 1);
    test::WriteFile(Tree("Vantora/index.tsd.sums"), manifest + manifest.substr(0, 80) + "\r\n");
    EXPECT_EQ(rollout("50", "maker").exitCode, 1);
    test::WriteFile(Tree("Vantora/index.tsd.sums"), manifest);
    EXPECT_EQ(rollout("101", "maker").exitCode, 2);
    EXPECT_EQ(RunTool({"rollout", "--root", Root().string(), "--module", "Nieznany", "--percent",
                       "50", "--secret-key", Key("maker")})
                  .exitCode,
              2);
    EXPECT_EQ(test::TreeSnapshot(Root()), tree);
    // Neither 0 nor 101 is accepted as a starting share.
    for (const char* bad : {"0", "101"})
        EXPECT_EQ(Publish({"--secret-key", Key("maker"), "--rollout", bad}).exitCode, 2) << bad;
    // An empty root and no --secret-key: the share alone makes this publish fail.
    TempFolder unsigned_;
    EXPECT_EQ(
        RunTool({"publish", "--root", unsigned_.Path().string(), "--module", "Vantora", "--version",
                 "2.0", "--from", (tmp.Path() / "rel").string(), "--rollout", "50"})
            .exitCode,
        2)
        << "an unsigned release cannot carry a share";
}

} // namespace
