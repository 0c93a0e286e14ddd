/*
 * Checks the tool's publish-updater command, and checks that its keys and signatures work with the
 * minisign program in both directions. Results are verified both with the project's own minisign
 * code and with the binary. Every test is skipped when the binary is missing, and each works in
 * its own temporary folder reached through P.
 */
#include "ToolProcess.h"
#include "common/Minisign.h"
#include "formats/UpdateVer.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

namespace fs = std::filesystem;
using namespace tsv;
using namespace tsv::test;

namespace {

const std::string kMinisign = "/usr/bin/minisign";

// A key that fails to parse records a test failure and yields an empty key, so the test goes on
// and its verifications report too.
minisign::TPublicKey PublicKey(const fs::path& file) {
    std::string error;
    const auto key = minisign::ParsePublicKey(ReadFile(file), &error);
    EXPECT_TRUE(key) << error;
    return key.value_or(minisign::TPublicKey{});
}

class UpdaterAndKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kMinisign))
            GTEST_SKIP() << "minisign is not installed (scripts/deps)";
    }

    std::string P(const std::string& rel) const { return (tmp.Path() / rel).string(); }

    void Keygen() {
        const auto run =
            RunTool({"keygen", "--secret-key", P("k.sec"), "--public-key", P("k.pub")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    TempFolder tmp;
};

TEST_F(UpdaterAndKeysTest, PublishUpdaterWritesSignedArchiveAndVersionFile) {
    Keygen();
    const std::string program = "#!/bin/sh\necho 1.85\n";
    tmp.Write("build/Tessivane", program);
    const std::string root = P("root");
    // Each call publishes into the same root, replacing the archive and Update.ver from the call
    // before.
    auto publish = [&](const std::string& version, bool logAll) {
        std::vector<std::string> args = {"publish-updater",    "--root",       root,
                                         "--version",          version,        "--binary",
                                         P("build/Tessivane"), "--secret-key", P("k.sec")};
        if (logAll)
            args.push_back("--log-all");
        return RunTool(args);
    };
    auto run = publish("1.85", true);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const fs::path zipPath = root + "/Tessivane/Tessivane.zip";
    // Update.ver holds the version line and the archive size in bytes, with " LOG=ALL" after the
    // size when --log-all was given; each line ends in CRLF.
    EXPECT_EQ(ReadFile(root + "/Tessivane/Update.ver"),
              "1.85\r\n" + std::to_string(fs::file_size(zipPath)) + " LOG=ALL\r\n");
    // What the updater reads from it.
    auto offered = ParseUpdateVer(ReadFile(root + "/Tessivane/Update.ver"));
    EXPECT_DOUBLE_EQ(offered.UpdateVersion, 1.85);
    EXPECT_EQ(offered.UpdateSize, static_cast<std::int64_t>(fs::file_size(zipPath)));
    EXPECT_TRUE(offered.LogAll);

    int err = 0;
    zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    ASSERT_EQ(zip_get_num_entries(za, 0), 1);
    // The archive holds one entry: the binary, stored under the name _Tessivane.
    EXPECT_STREQ(zip_get_name(za, 0, 0), "_Tessivane");
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(za, 0, 0, &opsys, &attributes);
    EXPECT_EQ(opsys, ZIP_OPSYS_UNIX);
    // Zip stores Unix mode bits in the upper 16 bits of the external attributes; masking with
    // 07777 drops the file-type bits, leaving 0755 so the unpacked binary can be executed.
    EXPECT_EQ((attributes >> 16) & 07777, 0755u);
    zip_close(za);

    const auto signature = ReadFile(zipPath.string() + ".minisig");
    const auto ok = minisign::VerifyFile(PublicKey(P("k.pub")), signature, zipPath.string());
    EXPECT_TRUE(ok) << ok.Error;
    // The signature's trusted comment names the version.
    EXPECT_EQ(ok.TrustedComment, "version=1.85");
    EXPECT_EQ(
        RunProcess({kMinisign, "-V", "-q", "-p", P("k.pub"), "-m", zipPath.string()}).exitCode, 0);

    run = publish("1.86", false);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(root + "/Tessivane/Update.ver"),
              "1.86\r\n" + std::to_string(fs::file_size(zipPath)) + "\r\n");
    offered = ParseUpdateVer(ReadFile(root + "/Tessivane/Update.ver"));
    EXPECT_DOUBLE_EQ(offered.UpdateVersion, 1.86);
    EXPECT_FALSE(offered.LogAll);

    // Refused before anything is written.
    fs::copy_file(P("k.sec"), root + "/k.sec");
    // A secret key inside the published root is refused, and so is a version that is not a plain
    // number; Update.ver still starts with the 1.86 line, six characters with its CRLF.
    EXPECT_EQ(RunTool({"publish-updater", "--root", root, "--version", "1.9", "--binary",
                       P("build/Tessivane"), "--secret-key", root + "/k.sec"})
                  .exitCode,
              2);
    EXPECT_EQ(publish("1.9beta", false).exitCode, 2);
    EXPECT_EQ(ReadFile(root + "/Tessivane/Update.ver").substr(0, 6), "1.86\r\n");
}

TEST_F(UpdaterAndKeysTest, OurKeysAndSignaturesWorkWithMinisign) {
    Keygen();
    struct stat st {};
    ASSERT_EQ(::stat(P("k.sec").c_str(), &st), 0);
    // The secret key can be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // keygen never replaces a key.
    EXPECT_EQ(
        RunTool({"keygen", "--secret-key", P("k.sec"), "--public-key", P("other.pub")}).exitCode,
        1);

    tmp.Write("file.bin", "payload");
    auto run = RunTool({"sign", P("file.bin"), "--secret-key", P("k.sec"), "--trusted-comment",
                        "version=2.0 release"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunProcess({kMinisign, "-V", "-p", P("k.pub"), "-m", P("file.bin")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("version=2.0 release"), std::string::npos);

    // Changing the file makes minisign reject the earlier signature.
    tmp.Write("file.bin", "payload!");
    EXPECT_NE(RunProcess({kMinisign, "-V", "-p", P("k.pub"), "-m", P("file.bin")}).exitCode, 0);

    // minisign signs with our (unencrypted) secret key too.
    run = RunProcess({kMinisign, "-S", "-s", P("k.sec"), "-m", P("file.bin")});
    // minisign wrote file.bin.minisig over the tool's signature, and the project's VerifyFile
    // accepts it.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(minisign::VerifyFile(PublicKey(P("k.pub")), ReadFile(P("file.bin.minisig")),
                                     P("file.bin")));
}

TEST_F(UpdaterAndKeysTest, MinisignKeysAndSignaturesWorkHere) {
    // -W makes minisign write a key without a password, so signing needs no prompt.
    auto run = RunProcess({kMinisign, "-G", "-W", "-p", P("m.pub"), "-s", P("m.sec")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto key = PublicKey(P("m.pub"));
    tmp.Write("data.txt", "some data\n");

    // Prehashed (minisign's default) and legacy signatures.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        std::vector<std::string> args = {kMinisign, "-S",          "-s", P("m.sec"),
                                         "-m",      P("data.txt"), "-t", "version=3.1"};
        // -l asks minisign for a legacy signature over the whole data instead of over its hash.
        if (legacy)
            args.push_back("-l");
        run = RunProcess(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto sig = ReadFile(P("data.txt.minisig"));
        ASSERT_TRUE(minisign::ParseSignature(sig));
        EXPECT_EQ(minisign::ParseSignature(sig)->Prehashed, !legacy);
        const auto both = minisign::TSignatureKinds::PrehashedOrLegacy;
        // PrehashedOrLegacy accepts either kind; Verify checks data held in memory and must report
        // BadSignature when one byte differs.
        const auto ok = minisign::VerifyFile(key, sig, P("data.txt"), both);
        EXPECT_TRUE(ok) << ok.Error;
        EXPECT_EQ(ok.TrustedComment, "version=3.1");
        EXPECT_TRUE(minisign::Verify(key, sig, "some data\n", both));
        EXPECT_EQ(minisign::Verify(key, sig, "some data!\n", both).Status,
                  minisign::TVerifyStatus::BadSignature);
        // What the updater acts on must carry the kind our tool writes.
        EXPECT_EQ(static_cast<bool>(minisign::VerifyFile(key, sig, P("data.txt"))), !legacy);
    }

    // Our tool signs with minisign's secret key; minisign accepts the result.
    run = RunTool({"sign", P("data.txt"), "--secret-key", P("m.sec")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunProcess({kMinisign, "-V", "-p", P("m.pub"), "-m", P("data.txt")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // No --trusted-comment was given, yet the trusted comment minisign prints must name the file.
    EXPECT_NE(run.out.find("file:data.txt"), std::string::npos);
}

} // namespace
