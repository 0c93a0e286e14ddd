/*
 * Publishes a new updater binary into the served tree. It first checks the version text, the
 * binary and where the secret key lies, and warns when the binary's own version differs from the
 * offered one. It then zips the binary, signs the zip and checks that signature, and writes
 * Update.ver. All three files go through one TStaging and a single Commit, with a lock file in the
 * tree root held throughout.
 */
#include "PublishUpdater.h"

#include "Files.h"
#include "Keys.h"
#include "Publish.h"
#include "ReleaseSigning.h"
#include "ToolError.h"
#include "Zip.h"
#include "formats/OwnVersion.h"
#include "formats/ServerTree.h"
#include "formats/UpdateVer.h"

#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace tsv::server {

namespace {

// Digits, optionally followed by "." and one or two digits ("1", "1.8", "1.85").
bool IsUpdaterVersion(std::string_view v) {
    // True only for a non-empty run of ASCII digits, so "1." and ".5" both fail on their empty
    // side.
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // Only the first dot splits; "1.2.3" leaves "2.3" as decimals, which then fails digits.
    const auto dot = v.find('.');
    if (dot == std::string_view::npos)
        return digits(v);
    const auto decimals = v.substr(dot + 1);
    return digits(v.substr(0, dot)) && digits(decimals) && decimals.size() <= 2;
}

} // namespace

void PublishUpdater(const TUpdaterOptions& o, std::ostream& progress) {
    namespace fs = std::filesystem;
    // Installations compare versions to 0.001 and read their own from two decimals.
    if (!IsUpdaterVersion(o.Version))
        throw TUsageError("--version must be a decimal number with at most two decimals, "
                          "such as 1.85");
    // Kept after the check because st_mtime is later stamped on the archive entry.
    struct stat st {};
    if (::stat(o.Binary.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        throw TUsageError("--binary " + o.Binary.string() + " is not a non-empty file");
    // Whatever lies in the tree can be downloaded by anyone.
    if (IsInside(o.SecretKey, o.Root))
        throw TUsageError("the secret key must not lie inside the served tree");
    // Loaded before anything is zipped or written; it signs the archive and its id is printed at
    // the end.
    const auto key = LoadSecretKey(o.SecretKey);
    // A binary that calls itself older would find the same "newer" version at every run.
    const auto own = ReadOwnVersion(o.Binary.string());
    // The from_chars result is not inspected; the text has already passed IsUpdaterVersion.
    double offered = 0;
    std::from_chars(o.Version.data(), o.Version.data() + o.Version.size(), offered);
    // A mismatch only warns and publishing continues: a binary reporting 1.8 offered as 1.85
    // differs by 0.05, well over 0.001.
    if (std::fabs(own.ProgramVersion - offered) > 0.001)
        progress << "warning: " << o.Binary.string() << " calls itself version "
                 << own.ProgramVersionText << ", not " << o.Version
                 << "; installations would hand over to it at every run\n";

    const auto folder = TreePath(o.Root, tree::kUpdateVer).parent_path();
    // The error code is ignored because success is judged afterwards by is_directory, which also
    // holds when the folder already existed.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder))
        throw TToolError("cannot create " + folder.string());
    TFileLock lock(o.Root / ".tessivane-publish.lock");

    const auto zipPath = TreePath(o.Root, tree::kUpdaterArchive);
    TStaging staging;
    // The archive is built at the staged path; the live archive stays as it is until Commit.
    const auto stagedZip = staging.Stage(zipPath);
    // The returned size is written into Update.ver below.
    const auto zipSize = ZipOneFile(o.Binary, stagedZip, "_Tessivane", 0755, st.st_mtime);
    // Hashed from the staged zip, the exact bytes clients will download.
    const auto hash = minisign::HashFile(stagedZip.string());
    if (!hash)
        throw TToolError("cannot read " + stagedZip.string());
    // The trusted comment binds the signature to the offered version.
    const auto sig = minisign::SignPrehashed(key, *hash, "version=" + o.Version);
    const auto sigText = minisign::SignatureFileText(sig);
    // A damaged key would otherwise only show on the clients.
    if (!minisign::VerifyFile(PublicKeyOf(key), sigText, stagedZip.string()))
        throw TToolError("the new signature does not verify; is the secret key damaged?");
    // Staged after the archive and before Update.ver, the order the header promises.
    WriteFileSynced(staging.Stage(TreePath(o.Root, tree::kUpdaterArchiveSignature)), sigText);
    WriteFileSynced(staging.Stage(TreePath(o.Root, tree::kUpdateVer)),
                    UpdateVerText(o.Version, static_cast<std::int64_t>(zipSize), o.LogAll));
    staging.Commit();
    progress << "published updater " << o.Version << ": Tessivane.zip " << zipSize
             << " bytes, signed with key " << minisign::KeyIdText(key.KeyId) << "\n";
}

} // namespace tsv::server
