#include "Publish.h"

#include "DeltaPublish.h"
#include "Files.h"
#include "Keys.h"
#include "ReleaseSigning.h"
#include "ToolError.h"
#include "Zip.h"
#include "common/DateTime.h"
#include "common/Encoding.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "formats/ChunkStore.h"
#include "formats/DeltaIndex.h"
#include "formats/IndexFile.h"
#include "formats/Manifest.h"
#include "formats/ObsoleteList.h"
#include "formats/ServerNames.h"
#include "formats/ServerTree.h"
#include "formats/UpdaterFiles.h"

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>

namespace tsv::server {

namespace {

bool HasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32; });
}

// A text that goes into a ";"-separated line.
void CheckField(std::string_view value, std::string_view what, bool allowSemicolon = false) {
    if (!IsValidUtf8(value) || HasControl(value))
        throw TUsageError(std::string(what) + " must be one line of valid UTF-8 text");
    if (!allowSemicolon && value.find(';') != std::string_view::npos)
        throw TUsageError(std::string(what) + " must not contain \";\"");
}

// "/x/y" form: "/" separators and a leading "/"; a folder also ends in "/".
std::string ServerForm(std::string_view path, bool folder) {
    std::string out = LinDir(path);
    if (out.empty() || out.front() != '/')
        out.insert(out.begin(), '/');
    if (folder && out.back() != '/')
        out.push_back('/');
    return out;
}

struct TReleaseFile {
    std::filesystem::path Source;
    std::time_t Modified = 0; // of the released file, also stamped on its archive entry
    TDane Entry;
    std::string ServerName; // relative to the module's server folder, without ".zip"
};

std::vector<TReleaseFile> ScanRelease(const std::filesystem::path& from, TListEncoding encoding) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        throw TUsageError("release folder " + from.string() + " does not exist");
    std::vector<TReleaseFile> files;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        const std::string rel = it->path().lexically_relative(from).generic_string();
        std::string nazwa = rel;
        std::replace(nazwa.begin(), nazwa.end(), '/', '\\');
        if (!IsValidUtf8(nazwa) || HasControl(nazwa) || nazwa.find(';') != std::string::npos)
            throw TToolError(
                "release file name " + rel +
                " cannot go into an index (invalid UTF-8, control character or \";\")");
        if (encoding == TListEncoding::Cp1250) {
            bool lossy = false;
            Utf8ToCp1250(nazwa, &lossy);
            if (lossy)
                throw TToolError("release file name " + rel +
                                 " holds characters that Windows-1250 cannot write; rename it "
                                 "or publish with --encoding utf-8");
        }
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0)
            throw TToolError("cannot read " + it->path().string());
        TReleaseFile f;
        f.Source = it->path();
        f.Entry.Nazwa = nazwa;
        f.Modified = st.st_mtime;
        f.Entry.Data = DateTimeFromUnixLocal(st.st_mtime);
        f.Entry.Rozmiar = st.st_size;
        f.ServerName = LinDir(PlainFileName(nazwa));
        files.push_back(std::move(f));
    }
    if (ec)
        throw TToolError("cannot read release folder " + from.string() + ": " + ec.message());
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.Entry.Nazwa < b.Entry.Nazwa; });
    return files;
}

// Two release files that one Windows folder or one server name cannot tell apart.
void CheckDistinct(const std::vector<TReleaseFile>& files) {
    std::map<std::string, std::string> lower;
    for (const auto& f : files) {
        const auto [it, fresh] = lower.emplace(ToLower(f.ServerName), f.Entry.Nazwa);
        if (!fresh)
            throw TToolError("release files " + it->second + " and " + f.Entry.Nazwa +
                             " would share one server or installed name");
    }
}

// A name at the top of a module's folder that the updater keeps for itself: in a module that
// shares the updater's folder it is never installed or deleted.
bool IsUpdaterFileAtTop(const std::string& nazwa) {
    return nazwa.find('\\') == std::string::npos && IsUpdaterFileName(nazwa);
}

// The chunk lists of the release's large files, with the chunks the store lacks staged into it.
std::vector<TDeltaEntry> StageChunks(const TPublishOptions& o,
                                     const std::vector<TReleaseFile>& files, TStaging& staging,
                                     TPublishSummary& summary, std::ostream& progress) {
    std::vector<TDeltaEntry> entries;
    if (!o.DeltaMin)
        return entries;
    TChunkStoreWriter store(o.Root, staging);
    for (const auto& f : files) {
        const auto size = static_cast<std::uint64_t>(f.Entry.Rozmiar);
        if (size == 0 || size < *o.DeltaMin)
            continue;
        const std::uint64_t before = store.Chunks();
        entries.push_back(store.AddFile(f.Entry.Nazwa, f.Source, size));
        progress << "  chunks " << f.Entry.Nazwa << " (" << store.Chunks() - before << ")\n";
    }
    summary.Delta = static_cast<int>(entries.size());
    summary.NewChunks = store.NewChunks();
    summary.ChunkBytes = store.NewBytes();
    return entries;
}

std::optional<std::string> ReadText(const std::filesystem::path& path) {
    auto bytes = ReadFileIfExists(path);
    if (!bytes)
        return std::nullopt;
    return DecodeServerText(*bytes);
}

} // namespace

std::filesystem::path TreePath(const std::filesystem::path& root, std::string_view serverPath) {
    std::string rel = LinDir(serverPath);
    while (!rel.empty() && rel.front() == '/')
        rel.erase(rel.begin());
    if (rel.empty() || !IsSafeRelativeName(rel) || rel.find("//") != std::string::npos)
        throw TUsageError("server path " + std::string(serverPath) + " leaves the tree");
    return root / rel;
}

TPublishSummary Publish(const TPublishOptions& o, std::ostream& progress) {
    namespace fs = std::filesystem;
    if (o.Module.empty() || Trim(o.Module) != o.Module)
        throw TUsageError("--module must be a name without blanks around it");
    CheckField(o.Module, "--module");
    if (o.Version.empty())
        throw TUsageError("--version must not be empty");
    CheckField(o.Version, "--version");
    if (o.ExpiresDays < 0 || o.ExpiresDays > kMaxExpiresDays)
        throw TUsageError("--expires-days must lie between 0 and " +
                          std::to_string(kMaxExpiresDays));
    if (o.Rollout < 1 || o.Rollout > 100)
        throw TUsageError("--rollout must lie between 1 and 100");
    // Only a signature can carry the share so that nobody on the way can change it.
    if (o.Rollout < 100 && !o.SecretKey)
        throw TUsageError("--rollout needs --secret-key");
    // Whatever lies in the tree can be downloaded by anyone.
    if (o.SecretKey && IsInside(*o.SecretKey, o.Root))
        throw TUsageError("the secret key must not lie inside the served tree");
    const auto key = o.SecretKey ? std::optional(LoadSecretKey(*o.SecretKey)) : std::nullopt;
    std::error_code ec;
    fs::create_directories(o.Root, ec);
    if (!fs::is_directory(o.Root))
        throw TToolError("cannot create the tree folder " + o.Root.string());
    TFileLock lock(o.Root / ".tessivane-publish.lock");

    const auto listPath = TreePath(o.Root, tree::kModulesList);
    const auto listSignaturePath = TreePath(o.Root, tree::kModulesListSignature);
    // Unsigned files in a signed tree would be refused by every installation that checks them.
    if (!key && fs::exists(listSignaturePath, ec))
        throw TUsageError("the tree is signed (" + listSignaturePath.string() +
                          "); publish with --secret-key");
    const std::string listText = ReadText(listPath).value_or("");
    const auto previous = FindModuleLine(listText, o.Module);
    const std::string folderName = PlainFileName(o.Module);

    TModulesListLine line;
    line.Name = o.Module;
    line.IndexFile =
        ServerForm(o.IndexPath                                ? *o.IndexPath
                   : previous && !previous->IndexFile.empty() ? previous->IndexFile
                                                              : tree::DefaultIndexPath(folderName),
                   false);
    line.SourceDirectory = ServerForm(o.SourceDir ? *o.SourceDir
                                      : previous && !previous->SourceDirectory.empty()
                                          ? previous->SourceDirectory
                                          : tree::DefaultSourceDirectory(folderName),
                                      true);
    line.ExePath = o.Program ? *o.Program : previous ? previous->ExePath : "";
    std::replace(line.ExePath.begin(), line.ExePath.end(), '/', '\\');
    CheckField(line.IndexFile, "--index-path");
    CheckField(line.SourceDirectory, "--source-dir");
    CheckField(line.ExePath, "--program", true);
    if (!line.ExePath.empty() && !IsSafeRelativeName(line.ExePath))
        throw TUsageError("--program must be a path inside the installation folder");

    if (line.IndexFile.back() == '/')
        throw TUsageError("--index-path must name a file, not a folder");
    const auto indexPath = TreePath(o.Root, line.IndexFile);
    if (fs::is_directory(indexPath, ec))
        throw TUsageError("--index-path " + line.IndexFile + " is a folder in the tree");
    const auto delPath = TreePath(o.Root, tree::ObsoleteListPath(line.IndexFile));
    const auto deltaPath = TreePath(o.Root, line.IndexFile + std::string(kDeltaIndexSuffix));
    const auto storePath = TreePath(o.Root, kChunkStoreFolder).parent_path();
    const auto manifestPath = TreePath(o.Root, tree::ManifestPath(line.IndexFile));
    const auto manifestSignaturePath =
        TreePath(o.Root, tree::SignaturePath(tree::ManifestPath(line.IndexFile)));
    const auto sourceDir = TreePath(o.Root, line.SourceDirectory);

    auto files = ScanRelease(o.From, o.Encoding);
    CheckDistinct(files);

    // Files that the tree keeps for itself must not be overwritten by a component file.
    std::vector<fs::path> reserved = {indexPath,
                                      delPath,
                                      deltaPath,
                                      manifestPath,
                                      manifestSignaturePath,
                                      listPath,
                                      listSignaturePath,
                                      TreePath(o.Root, tree::kUpdateVer),
                                      TreePath(o.Root, tree::kUpdaterArchive),
                                      TreePath(o.Root, tree::kUpdaterArchiveSignature)};
    // The chunk store belongs to every module: no release file goes there.
    const auto inStore = [&](const fs::path& p) {
        const auto rel = p.lexically_normal().lexically_relative(storePath.lexically_normal());
        return !rel.empty() && *rel.begin() != "..";
    };
    if (inStore(indexPath))
        throw TUsageError("--index-path " + line.IndexFile + " lies in the chunk store");
    auto checkReserved = [&](const fs::path& p, const std::string& nazwa) {
        if (inStore(p))
            throw TUsageError("release file " + nazwa + " would lie in the chunk store " +
                              storePath.string() + "; choose another --source-dir");
        for (const auto& r : reserved)
            if (p.lexically_normal() == r.lexically_normal())
                throw TUsageError("release file " + nazwa + " would overwrite " + r.string() +
                                  "; choose another --source-dir or --index-path");
    };

    TStaging staging;
    TPublishSummary summary;
    TManifest manifest;
    std::vector<TDane> entries;
    std::set<std::string> targets;
    for (auto& f : files) {
        const auto plainTarget = sourceDir / f.ServerName;
        const auto zipTarget = sourceDir / (f.ServerName + ".zip");
        checkReserved(plainTarget, f.Entry.Nazwa);
        checkReserved(zipTarget, f.Entry.Nazwa);
        if (f.Entry.Rozmiar == 0)
            progress << "warning: " << f.Entry.Nazwa
                     << " is empty; the updater does not install empty files\n";
        if (IsUpdaterFileAtTop(f.Entry.Nazwa))
            progress << "warning: " << f.Entry.Nazwa
                     << " is a name of the updater's own files; an updater that shares the "
                        "module's folder does not install it\n";
        if (o.Pack != TPackMode::None) {
            const auto staged = staging.Stage(zipTarget);
            const std::string base = f.Entry.Nazwa.substr(f.Entry.Nazwa.rfind('\\') + 1);
            const auto zipSize = ZipOneFile(f.Source, staged, base, 0644, f.Modified);
            if (o.Pack == TPackMode::All ||
                PackingPays(static_cast<std::uint64_t>(f.Entry.Rozmiar), zipSize)) {
                f.Entry.Gzip = 1;
                f.Entry.RozmiarGzip = static_cast<std::int64_t>(zipSize);
            } else {
                staging.Drop(staged);
            }
        }
        // "x" packed and a released "x.zip" would land on one server file.
        const auto& target = f.Entry.Gzip ? zipTarget : plainTarget;
        if (!targets.insert(ToLower(target.string())).second)
            throw TToolError("release file " + f.Entry.Nazwa + " would share its server file " +
                             target.string() + " with another release file");
        if (!f.Entry.Gzip) {
            const auto staged = staging.Stage(plainTarget);
            fs::copy_file(f.Source, staged, fs::copy_options::overwrite_existing, ec);
            if (ec)
                throw TToolError("cannot copy " + f.Source.string() + ": " + ec.message());
            fs::permissions(staged, static_cast<fs::perms>(0644), ec);
        }
        // The file as a client transfers it, read back from what will be served.
        if (key)
            manifest.Entries.push_back(
                EntryForFile(line.SourceDirectory + f.ServerName + (f.Entry.Gzip ? ".zip" : ""),
                             staging.StagedFor(target)));
        progress << (f.Entry.Gzip ? "  packed " : "  plain  ") << f.Entry.Nazwa << " ("
                 << f.Entry.Rozmiar << " bytes"
                 << (f.Entry.Gzip ? ", " + std::to_string(f.Entry.RozmiarGzip) + " packed" : "")
                 << ")\n";
        summary.Packed += f.Entry.Gzip ? 1 : 0;
        entries.push_back(f.Entry);
    }
    summary.Files = static_cast<int>(entries.size());
    std::vector<TDeltaEntry> deltaEntries = StageChunks(o, files, staging, summary, progress);

    // The previous release, wherever the modules list said its index was.
    fs::path previousIndex = indexPath;
    if (previous && !previous->IndexFile.empty()) {
        try {
            previousIndex = TreePath(o.Root, ServerForm(previous->IndexFile, false));
        } catch (const TUsageError&) {
        }
    }
    std::vector<std::string> releaseNames;
    releaseNames.reserve(entries.size());
    for (const auto& e : entries)
        releaseNames.push_back(e.Nazwa);
    const auto obsolete = ObsoleteNames(
        IndexEntryNames(ReadText(previousIndex).value_or("")),
        ParseObsoleteList(ReadText(tree::ObsoleteListPath(previousIndex.string())).value_or("")),
        releaseNames);
    summary.Obsolete = static_cast<int>(obsolete.size());
    for (const auto& name : obsolete)
        if (IsUpdaterFileAtTop(name))
            progress << "warning: the obsolete list names " << name
                     << ", a name of the updater's own files; an updater that shares the "
                        "module's folder does not delete it\n";

    // Written after the component files, so each is renamed into place after them; a signature
    // before what it covers.
    const std::int64_t now = std::time(nullptr);
    const std::string delText =
        EncodeListText(ObsoleteListText(obsolete), o.Encoding, "the obsolete list");
    WriteFileSynced(staging.Stage(delPath), delText);
    const TIndexFile index{{o.Module, o.Version, DateTimeFromUnixLocal(now)}, std::move(entries)};
    const std::string indexText = EncodeListText(IndexFileText(index), o.Encoding, "the index");
    // Bound to this index: a client that reads another one does not use it.
    const std::string deltaText =
        deltaEntries.empty() ? std::string()
                             : EncodeListText(DeltaIndexText({Sha256(indexText), deltaEntries}),
                                              o.Encoding, "the delta index");
    if (!deltaEntries.empty())
        WriteFileSynced(staging.Stage(deltaPath), deltaText);
    if (key) {
        manifest.Entries.insert(manifest.Entries.begin(),
                                {EntryForBytes(line.IndexFile, indexText),
                                 EntryForBytes(tree::ObsoleteListPath(line.IndexFile), delText)});
        if (!deltaEntries.empty())
            manifest.Entries.insert(
                manifest.Entries.begin() + 2,
                EntryForBytes(line.IndexFile + std::string(kDeltaIndexSuffix), deltaText));
        const std::string manifestText = ManifestText(manifest);
        const TManifestComment comment{o.Module, o.Version,
                                       NextPublished(tree::ManifestPath(previousIndex.string()),
                                                     PublicKeyOf(*key), now, progress),
                                       ExpiryAfter(now, o.ExpiresDays), o.Rollout};
        WriteFileSynced(staging.Stage(manifestPath), manifestText);
        WriteFileSynced(staging.Stage(manifestSignaturePath),
                        SignContent(*key, manifestText, ManifestCommentText(comment)));
        summary.Expires = comment.Expires;
    }
    WriteFileSynced(staging.Stage(indexPath), indexText);
    const std::string newList =
        EncodeListText(UpsertModuleLine(listText, line), o.Encoding, "the modules list");
    if (key)
        WriteFileSynced(staging.Stage(listSignaturePath),
                        SignContent(*key, newList, ModulesListSignatureComment(now)));
    WriteFileSynced(staging.Stage(listPath), newList);
    staging.Commit();
    // One left by an earlier release is bound to its index; it goes so that nobody fetches it.
    if (deltaEntries.empty())
        fs::remove(deltaPath, ec);
    return summary;
}

} // namespace tsv::server
