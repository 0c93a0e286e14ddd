#include "Publish.h"

#include "DeltaPublish.h"
#include "Files.h"
#include "Keys.h"
#include "ReleaseScan.h"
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
#include <ctime>
#include <set>

namespace tsv::server {

namespace {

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

// The options a release can be published with at all; the tree is not looked at yet.
void CheckOptions(const TPublishOptions& o) {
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
}

// The module's line of the modules list: what the options say, else what the list holds for it,
// else the defaults.
TModulesListLine ResolveModuleLine(const TPublishOptions& o,
                                   const std::optional<TModulesListLine>& previous) {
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
    return line;
}

// Where the files a release writes lie in the tree.
struct TReleasePaths {
    std::filesystem::path List;
    std::filesystem::path ListSignature;
    std::filesystem::path Index;
    std::filesystem::path Obsolete;
    std::filesystem::path Delta;
    std::filesystem::path Store; // the chunk store's folder
    std::filesystem::path Manifest;
    std::filesystem::path ManifestSignature;
    std::filesystem::path SourceDir;
};

// Fills in the paths of the module's own files named by `line`.
void LocateModuleFiles(const std::filesystem::path& root, const TModulesListLine& line,
                       TReleasePaths& paths) {
    if (line.IndexFile.back() == '/')
        throw TUsageError("--index-path must name a file, not a folder");
    paths.Index = TreePath(root, line.IndexFile);
    std::error_code ec;
    if (std::filesystem::is_directory(paths.Index, ec))
        throw TUsageError("--index-path " + line.IndexFile + " is a folder in the tree");
    paths.Obsolete = TreePath(root, tree::ObsoleteListPath(line.IndexFile));
    paths.Delta = TreePath(root, line.IndexFile + std::string(kDeltaIndexSuffix));
    paths.Store = TreePath(root, kChunkStoreFolder).parent_path();
    paths.Manifest = TreePath(root, tree::ManifestPath(line.IndexFile));
    paths.ManifestSignature =
        TreePath(root, tree::SignaturePath(tree::ManifestPath(line.IndexFile)));
    paths.SourceDir = TreePath(root, line.SourceDirectory);
}

// Refuses a server file of a component where the tree keeps files of its own.
class TReservedFiles {
public:
    TReservedFiles(const std::filesystem::path& root, const TReleasePaths& paths)
        : store_(paths.Store) {
        reserved_ = {paths.Index,
                     paths.Obsolete,
                     paths.Delta,
                     paths.Manifest,
                     paths.ManifestSignature,
                     paths.List,
                     paths.ListSignature,
                     TreePath(root, tree::kUpdateVer),
                     TreePath(root, tree::kUpdaterArchive),
                     TreePath(root, tree::kUpdaterArchiveSignature)};
    }

    // The chunk store belongs to every module: no release file goes there.
    bool InStore(const std::filesystem::path& p) const {
        const auto rel = p.lexically_normal().lexically_relative(store_.lexically_normal());
        return !rel.empty() && *rel.begin() != "..";
    }

    void Check(const std::filesystem::path& p, const std::string& nazwa) const {
        if (InStore(p))
            throw TUsageError("release file " + nazwa + " would lie in the chunk store " +
                              store_.string() + "; choose another --source-dir");
        for (const auto& r : reserved_)
            if (p.lexically_normal() == r.lexically_normal())
                throw TUsageError("release file " + nazwa + " would overwrite " + r.string() +
                                  "; choose another --source-dir or --index-path");
    }

private:
    std::filesystem::path store_;
    std::vector<std::filesystem::path> reserved_;
};

// What the steps of one publish share.
struct TPublishRun {
    TPublishRun(const TPublishOptions& options, std::ostream& progress)
        : Options(options), Progress(progress) {}

    const TPublishOptions& Options;
    std::ostream& Progress;
    std::optional<minisign::TSecretKey> Key;
    TModulesListLine Line;
    TReleasePaths Paths;
    TStaging Staging;
    TManifest Manifest; // of a signed release: its files, then the lists before them
    TPublishSummary Summary;
};

// Stages each release file beside its server file, packed when that pays or is asked for, and
// returns the index entries; a signed release's manifest gets the files as a client transfers
// them.
std::vector<TDane> StageReleaseFiles(TPublishRun& run, std::vector<TReleaseFile>& files,
                                     const TReservedFiles& reserved) {
    namespace fs = std::filesystem;
    const TPublishOptions& o = run.Options;
    std::ostream& progress = run.Progress;
    std::vector<TDane> entries;
    std::set<std::string> targets;
    std::error_code ec;
    for (auto& f : files) {
        const auto plainTarget = run.Paths.SourceDir / f.ServerName;
        const auto zipTarget = run.Paths.SourceDir / (f.ServerName + ".zip");
        reserved.Check(plainTarget, f.Entry.Nazwa);
        reserved.Check(zipTarget, f.Entry.Nazwa);
        if (f.Entry.Rozmiar == 0)
            progress << "warning: " << f.Entry.Nazwa
                     << " is empty; the updater does not install empty files\n";
        if (IsUpdaterFileAtTop(f.Entry.Nazwa))
            progress << "warning: " << f.Entry.Nazwa
                     << " is a name of the updater's own files; an updater that shares the "
                        "module's folder does not install it\n";
        if (o.Pack != TPackMode::None) {
            const auto staged = run.Staging.Stage(zipTarget);
            const std::string base = f.Entry.Nazwa.substr(f.Entry.Nazwa.rfind('\\') + 1);
            const auto zipSize = ZipOneFile(f.Source, staged, base, 0644, f.Modified);
            if (o.Pack == TPackMode::All ||
                PackingPays(static_cast<std::uint64_t>(f.Entry.Rozmiar), zipSize)) {
                f.Entry.Gzip = 1;
                f.Entry.RozmiarGzip = static_cast<std::int64_t>(zipSize);
            } else {
                run.Staging.Drop(staged);
            }
        }
        // "x" packed and a released "x.zip" would land on one server file.
        const auto& target = f.Entry.Gzip ? zipTarget : plainTarget;
        if (!targets.insert(ToLower(target.string())).second)
            throw TToolError("release file " + f.Entry.Nazwa + " would share its server file " +
                             target.string() + " with another release file");
        if (!f.Entry.Gzip) {
            const auto staged = run.Staging.Stage(plainTarget);
            fs::copy_file(f.Source, staged, fs::copy_options::overwrite_existing, ec);
            if (ec)
                throw TToolError("cannot copy " + f.Source.string() + ": " + ec.message());
            fs::permissions(staged, static_cast<fs::perms>(0644), ec);
        }
        // The file as a client transfers it, read back from what will be served.
        if (run.Key)
            run.Manifest.Entries.push_back(
                EntryForFile(run.Line.SourceDirectory + f.ServerName + (f.Entry.Gzip ? ".zip" : ""),
                             run.Staging.StagedFor(target)));
        progress << (f.Entry.Gzip ? "  packed " : "  plain  ") << f.Entry.Nazwa << " ("
                 << f.Entry.Rozmiar << " bytes"
                 << (f.Entry.Gzip ? ", " + std::to_string(f.Entry.RozmiarGzip) + " packed" : "")
                 << ")\n";
        run.Summary.Packed += f.Entry.Gzip ? 1 : 0;
        entries.push_back(f.Entry);
    }
    run.Summary.Files = static_cast<int>(entries.size());
    return entries;
}

// The names the previous release (its index at `previousIndex`) installed or already listed as
// obsolete that this release no longer has.
std::vector<std::string> FindObsolete(TPublishRun& run, const std::filesystem::path& previousIndex,
                                      const std::vector<TDane>& entries) {
    std::vector<std::string> releaseNames;
    releaseNames.reserve(entries.size());
    for (const auto& e : entries)
        releaseNames.push_back(e.Nazwa);
    auto obsolete = ObsoleteNames(
        IndexEntryNames(ReadText(previousIndex).value_or("")),
        ParseObsoleteList(ReadText(tree::ObsoleteListPath(previousIndex.string())).value_or("")),
        releaseNames);
    run.Summary.Obsolete = static_cast<int>(obsolete.size());
    for (const auto& name : obsolete)
        if (IsUpdaterFileAtTop(name))
            run.Progress << "warning: the obsolete list names " << name
                         << ", a name of the updater's own files; an updater that shares the "
                            "module's folder does not delete it\n";
    return obsolete;
}

// Stages the lists after the component files, so each is renamed into place after them; a
// signature before what it covers.
void StageLists(TPublishRun& run, const std::string& listText, std::vector<TDane> entries,
                const std::vector<std::string>& obsolete,
                const std::vector<TDeltaEntry>& deltaEntries,
                const std::filesystem::path& previousIndex) {
    const TPublishOptions& o = run.Options;
    const TReleasePaths& paths = run.Paths;
    const std::string& indexFile = run.Line.IndexFile;
    const std::int64_t now = std::time(nullptr);
    const std::string delText =
        EncodeListText(ObsoleteListText(obsolete), o.Encoding, "the obsolete list");
    WriteFileSynced(run.Staging.Stage(paths.Obsolete), delText);
    const TIndexFile index{{o.Module, o.Version, DateTimeFromUnixLocal(now)}, std::move(entries)};
    const std::string indexText = EncodeListText(IndexFileText(index), o.Encoding, "the index");
    // Bound to this index: a client that reads another one does not use it.
    const std::string deltaText =
        deltaEntries.empty() ? std::string()
                             : EncodeListText(DeltaIndexText({Sha256(indexText), deltaEntries}),
                                              o.Encoding, "the delta index");
    if (!deltaEntries.empty())
        WriteFileSynced(run.Staging.Stage(paths.Delta), deltaText);
    if (run.Key) {
        auto& manifestEntries = run.Manifest.Entries;
        manifestEntries.insert(manifestEntries.begin(),
                               {EntryForBytes(indexFile, indexText),
                                EntryForBytes(tree::ObsoleteListPath(indexFile), delText)});
        if (!deltaEntries.empty())
            manifestEntries.insert(
                manifestEntries.begin() + 2,
                EntryForBytes(indexFile + std::string(kDeltaIndexSuffix), deltaText));
        const std::string manifestText = ManifestText(run.Manifest);
        const TManifestComment comment{o.Module, o.Version,
                                       NextPublished(tree::ManifestPath(previousIndex.string()),
                                                     PublicKeyOf(*run.Key), now, run.Progress),
                                       ExpiryAfter(now, o.ExpiresDays), o.Rollout};
        WriteFileSynced(run.Staging.Stage(paths.Manifest), manifestText);
        WriteFileSynced(run.Staging.Stage(paths.ManifestSignature),
                        SignContent(*run.Key, manifestText, ManifestCommentText(comment)));
        run.Summary.Expires = comment.Expires;
    }
    WriteFileSynced(run.Staging.Stage(paths.Index), indexText);
    const std::string newList =
        EncodeListText(UpsertModuleLine(listText, run.Line), o.Encoding, "the modules list");
    if (run.Key)
        WriteFileSynced(run.Staging.Stage(paths.ListSignature),
                        SignContent(*run.Key, newList, ModulesListSignatureComment(now)));
    WriteFileSynced(run.Staging.Stage(paths.List), newList);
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
    CheckOptions(o);
    TPublishRun run(o, progress);
    if (o.SecretKey)
        run.Key = LoadSecretKey(*o.SecretKey);
    std::error_code ec;
    fs::create_directories(o.Root, ec);
    if (!fs::is_directory(o.Root))
        throw TToolError("cannot create the tree folder " + o.Root.string());
    TFileLock lock(o.Root / ".tessivane-publish.lock");

    TReleasePaths& paths = run.Paths;
    paths.List = TreePath(o.Root, tree::kModulesList);
    paths.ListSignature = TreePath(o.Root, tree::kModulesListSignature);
    // Unsigned files in a signed tree would be refused by every installation that checks them.
    if (!run.Key && fs::exists(paths.ListSignature, ec))
        throw TUsageError("the tree is signed (" + paths.ListSignature.string() +
                          "); publish with --secret-key");
    const std::string listText = ReadText(paths.List).value_or("");
    const auto previous = FindModuleLine(listText, o.Module);
    run.Line = ResolveModuleLine(o, previous);
    LocateModuleFiles(o.Root, run.Line, paths);

    auto files = ScanRelease(o.From, o.Encoding);
    CheckDistinct(files);
    // Files that the tree keeps for itself must not be overwritten by a component file.
    const TReservedFiles reserved(o.Root, paths);
    if (reserved.InStore(paths.Index))
        throw TUsageError("--index-path " + run.Line.IndexFile + " lies in the chunk store");

    std::vector<TDane> entries = StageReleaseFiles(run, files, reserved);
    const std::vector<TDeltaEntry> deltaEntries =
        StageChunks(o, files, run.Staging, run.Summary, progress);

    // The previous release, wherever the modules list said its index was.
    fs::path previousIndex = paths.Index;
    if (previous && !previous->IndexFile.empty()) {
        try {
            previousIndex = TreePath(o.Root, ServerForm(previous->IndexFile, false));
        } catch (const TUsageError&) {
        }
    }
    const auto obsolete = FindObsolete(run, previousIndex, entries);
    StageLists(run, listText, std::move(entries), obsolete, deltaEntries, previousIndex);
    run.Staging.Commit();
    // One left by an earlier release is bound to its index; it goes so that nobody fetches it.
    if (deltaEntries.empty())
        fs::remove(paths.Delta, ec);
    return run.Summary;
}

} // namespace tsv::server
