#include "engine/Install.h"

#include "common/Paths.h"
#include "engine/Unzip.h"
#include "formats/ServerNames.h"
#include "formats/UpdaterFiles.h"
#include "platform/Descriptor.h"
#include "platform/FileReplace.h"
#include "platform/Files.h"
#include "platform/RemoveTree.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

namespace tsv {
namespace {

// The gauge moves about twenty times a second however small the blocks.
class TGaugeThrottle {
public:
    TGaugeThrottle(TUserInterface& ui, const TClock& clock) : ui_(ui), clock_(clock) {}
    void Set(std::int64_t kb, bool force = false) {
        const auto now = clock_.SteadyNow();
        if (kb == last_ || (!force && now - lastTime_ < std::chrono::milliseconds(50)))
            return;
        ui_.SetGaugePosition(kb);
        ui_.ProcessEvents();
        last_ = kb;
        lastTime_ = now;
    }

private:
    TUserInterface& ui_;
    const TClock& clock_;
    std::int64_t last_ = -1;
    std::chrono::steady_clock::time_point lastTime_{};
};

// A folder of the archive's own in the module's temporary folder, removed with what is left in
// it when it goes: made when the downloads are done, so no download can share its name.
class TUnpackFolder {
public:
    explicit TUnpackFolder(const std::string& moduleTempDir) {
        if (const auto made = platform::MakeUniqueFolder(moduleTempDir + ".unzip-XXXXXX");
            made.Ok())
            path_ = made.Value + "/";
    }
    ~TUnpackFolder() {
        if (!path_.empty())
            platform::RemoveTree(path_);
    }
    TUnpackFolder(const TUnpackFolder&) = delete;
    TUnpackFolder& operator=(const TUnpackFolder&) = delete;
    // Ending in "/"; empty when it could not be made.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The range of the FAT date format that the index dates come from.
bool DateCanBeStamped(TDateTime value) {
    return value >= EncodeDate(1980, 1, 1) && value < EncodeDate(2108, 1, 1);
}

std::string FileNamePart(const std::string& name) {
    const auto sep = name.find_last_of("/\\");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

void CopyFailed(TInstallContext& ctx, const std::string& name, const std::string& message) {
    if (ctx.Run.DebugMode)
        ctx.ui.ShowMessage("Błąd 9: " + message, kErrorCaption, TMsgIcon::Error);
    else
        ctx.Reporter.WriteError("Błąd: Błąd kopiowania pliku " + name + "!");
    ctx.Run.FileErrorOccurred = true;
}

// Unpacks the one file the packed entry i stands for into `folder`, no larger than the index
// says; returns its path there.
std::string Unpack(TInstallContext& ctx, std::size_t i, const TUnpackFolder& folder) {
    const TDane& e = ctx.Prog.FilesList.at(i);
    const std::string archive = LocalPath(ctx.ModuleTempDir, e.Nazwa) + ".zip";
    std::string file = folder.Path() + FileNamePart(e.Nazwa);
    ctx.UnzipSpan = 2 * e.Rozmiar;
    std::string error;
    const bool unpacked =
        !folder.Path().empty() &&
        UnzipEntry(
            archive, FileNamePart(e.Nazwa), file, UnpackedSize(ctx.Prog, i),
            [&](int percent) { AbUnZipperArchiveItemProgress(ctx, percent); }, error);
    if (unpacked) {
        ctx.ProgressBytes += 2 * e.Rozmiar;
        // One left behind goes with the module's temporary folder.
        static_cast<void>(platform::RemoveFile(archive));
    } else {
        ctx.Reporter.WriteError("Błąd: Błąd rozpakowania pliku " + e.Nazwa + "!");
        ctx.Run.FileErrorOccurred = true;
        // All or nothing: the module keeps its old files, obsolete ones included.
        ctx.StagingFailed = true;
        static_cast<void>(platform::RemoveFile(file));
    }
    return file;
}

void ReportEmptyFile(TInstallContext& ctx, const std::string& name) {
    if (ctx.Run.DebugMode)
        ctx.ui.ShowMessage("Plik " + name + " po rozpakowaniu ma 0 bajtów!", kErrorCaption,
                           TMsgIcon::Error);
    else
        ctx.Reporter.WriteError("Błąd: Rozpakowany plik " + name + " ma 0 bajtów!");
    ctx.Run.FileErrorOccurred = true;
}

} // namespace

std::int64_t UnpackedSize(const TProg& prog, std::size_t i) {
    if (i >= prog.Files.size())
        return -1;
    const auto at = static_cast<std::size_t>(prog.Files[i]);
    if (at >= prog.ImageStringList.size() ||
        prog.ImageStringList[at].Nazwa != prog.FilesList.at(i).Nazwa)
        return -1;
    const std::int64_t size = prog.ImageStringList[at].Rozmiar;
    return size > 0 ? size : -1;
}

bool StampLastWrite(int fd, TDateTime lastWrite) {
    return !DateCanBeStamped(lastWrite) || platform::SetFileLastWriteLocal(fd, lastWrite);
}

void AbUnZipperArchiveItemProgress(TInstallContext& ctx, int progress) {
    const double bytes = static_cast<double>(ctx.ProgressBytes) +
                         static_cast<double>(progress) * static_cast<double>(ctx.UnzipSpan) / 100.0;
    ctx.ui.SetGaugePosition(static_cast<std::int64_t>(bytes / 1024.0));
}

platform::TFileResult CopyWithProgress(TInstallContext& ctx, const std::string& source,
                                       const std::string& relative,
                                       std::optional<TDateTime> lastWrite, bool* moved) {
    TGaugeThrottle gauge(ctx.ui, *ctx.Clock);
    std::int64_t total = 0;
    const auto progress = [&](std::int64_t copied) {
        total = copied;
        gauge.Set((ctx.ProgressBytes + copied) / 1024);
    };
    const auto finish = [&](int fd, std::string& err) {
        if (lastWrite && !StampLastWrite(fd, *lastWrite)) {
            err = ctx.Prog.ProgramDirectory + relative + ": the last-write time cannot be set";
            return false;
        }
        return true;
    };
    platform::TFileResult copied;
    if (ctx.Staged != nullptr) {
        copied = ctx.Staged->Stage(source, relative, progress, finish, ctx.MoveDownloads, moved);
    } else {
        // A batch of one: the same way into the module's folder, put in place at once.
        platform::TStagedBatch batch(ctx.Prog.ProgramDirectory);
        copied = batch.Stage(source, relative, progress, finish, ctx.MoveDownloads, moved);
        if (copied.Ok()) {
            auto failed = batch.Commit();
            if (!failed.empty())
                copied = std::move(failed.front());
        }
    }
    if (!copied.Ok())
        return copied;
    gauge.Set((ctx.ProgressBytes + total) / 1024, true);
    ctx.ProgressBytes += total;
    return copied;
}

void CommitInstalledFiles(TInstallContext& ctx) {
    if (ctx.Staged == nullptr)
        return;
    for (const platform::TFileResult& failed : ctx.Staged->Commit()) {
        const auto& dir = ctx.Prog.ProgramDirectory;
        const std::string& target = failed.Path;
        CopyFailed(ctx, target.starts_with(dir) ? target.substr(dir.size()) : target,
                   failed.Message);
    }
}

void InstallFile(TInstallContext& ctx, std::size_t i) {
    TDane& e = ctx.Prog.FilesList.at(i);
    const std::string& name = e.Nazwa;
    if (e.Data == kSkipMarker)
        return;
    // The index reader leaves such names out; a list built some other way is checked here too.
    if (!IsSafeRelativeName(name)) {
        ctx.Reporter.WriteError("Błąd: Niedozwolona nazwa pliku " + name + "!");
        ctx.Run.FileErrorOccurred = true;
        return;
    }
    if (IsUpdaterOwnFile(ctx.Prog.ProgramDirectory, name, ctx.UpdaterPath)) {
        ctx.Reporter.WriteError("Ostrzeżenie: Pominięto plik programu Tessivane " + name + "!");
        return;
    }
    // Without an absolute folder the file would land wherever the process stands.
    if (!IsAbsoluteFolder(ctx.Prog.ProgramDirectory)) {
        CopyFailed(ctx, name, ctx.Prog.ProgramDirectory + ": not an absolute folder");
        ctx.StagingFailed = true;
        return;
    }

    const bool packed = e.Gzip == 1;
    // Downloaded straight beside its target (or rebuilt there from chunks, a packed file too):
    // only to be put in place with the others.
    if (const std::int64_t size =
            ctx.Staged != nullptr ? ctx.Staged->CompletedSize(LinDir(name)) : -1;
        size >= 0) {
        if (size == 0) {
            ReportEmptyFile(ctx, name);
            return;
        }
        if (const auto adopted = ctx.Staged->Adopt(LinDir(name)); !adopted.Ok()) {
            CopyFailed(ctx, name, adopted.Message);
            ctx.StagingFailed = true;
            return;
        }
        ctx.ProgressBytes += size + e.Rozmiar;
        ctx.ui.SetGaugePosition(ctx.ProgressBytes / 1024);
        return;
    }
    std::string source = LocalPath(ctx.ModuleTempDir, name);
    std::optional<TUnpackFolder> folder;
    if (packed) {
        folder.emplace(ctx.ModuleTempDir);
        source = Unpack(ctx, i, *folder);
    }

    const auto sized = platform::FileSizeByName(source);
    if (!sized.Ok()) {
        CopyFailed(ctx, name, sized.Result.Message);
        ctx.StagingFailed = true;
        return;
    }
    const std::int64_t size = sized.Value;
    if (size <= 0) {
        ReportEmptyFile(ctx, name);
        // An archive that did not yield its file is broken; an empty plain file is one the
        // server published (the maker's tool warns of it) and costs only itself.
        ctx.StagingFailed = ctx.StagingFailed || packed;
        return;
    }
    bool moved = false;
    if (const auto copied = CopyWithProgress(ctx, source, LinDir(name), e.Data, &moved);
        !copied.Ok()) {
        CopyFailed(ctx, name, copied.Message);
        ctx.StagingFailed = true;
        return;
    }
    ctx.ProgressBytes += e.Rozmiar;
    // The download is no longer needed (a moved one is gone already); one left behind goes with
    // the module's temporary folder.
    if (!moved)
        static_cast<void>(platform::RemoveFile(source));
}

} // namespace tsv
