#include "engine/Install.h"

#include "common/Paths.h"
#include "engine/ServerNames.h"
#include "engine/Unzip.h"
#include "platform/FileReplace.h"
#include "platform/Files.h"

#include <chrono>
#include <system_error>
#include <unistd.h>

namespace tsv {
namespace {

// The gauge moves about twenty times a second however small the blocks.
class TGaugeThrottle {
public:
    explicit TGaugeThrottle(TUserInterface& ui) : ui_(ui) {}
    void Set(std::int64_t kb, bool force = false) {
        const auto now = std::chrono::steady_clock::now();
        if (kb == last_ || (!force && now - lastTime_ < std::chrono::milliseconds(50)))
            return;
        ui_.SetGaugePosition(kb);
        ui_.ProcessEvents();
        last_ = kb;
        lastTime_ = now;
    }

private:
    TUserInterface& ui_;
    std::int64_t last_ = -1;
    std::chrono::steady_clock::time_point lastTime_{};
};

// The range of the FAT date format that the index dates come from.
bool DateCanBeStamped(TDateTime value) {
    return value >= EncodeDate(1980, 1, 1) && value < EncodeDate(2108, 1, 1);
}

std::string FolderPart(const std::string& name) {
    const auto sep = name.find_last_of("/\\");
    return sep == std::string::npos ? std::string() : LinDir(name.substr(0, sep + 1));
}

void CopyFailed(TInstallContext& ctx, const std::string& name, const std::string& message) {
    if (ctx.Run.DebugMode)
        ctx.ui.ShowMessage("Błąd 9: " + message, kErrorCaption, TMsgIcon::Error);
    else
        ctx.Reporter.WriteError("Błąd: Błąd kopiowania pliku " + name + "!");
    ctx.Run.FileErrorOccurred = true;
}

} // namespace

void AbUnZipperArchiveItemProgress(TInstallContext& ctx, int progress) {
    const double bytes = static_cast<double>(ctx.ProgressBytes) +
                         static_cast<double>(progress) * static_cast<double>(ctx.UnzipSpan) / 100.0;
    ctx.ui.SetGaugePosition(static_cast<std::int64_t>(bytes / 1024.0));
}

bool CopyWithProgress(TInstallContext& ctx, const std::string& source, const std::string& target,
                      std::optional<TDateTime> lastWrite, std::string& error) {
    TGaugeThrottle gauge(ctx.ui);
    std::int64_t total = 0;
    const auto progress = [&](std::int64_t copied) {
        total = copied;
        gauge.Set((ctx.ProgressBytes + copied) / 1024);
    };
    const auto finish = [&](const std::string& tempPath, std::string& err) {
        if (lastWrite && DateCanBeStamped(*lastWrite) &&
            !platform::SetFileLastWriteLocal(tempPath, *lastWrite)) {
            err = target + ": the last-write time cannot be set";
            return false;
        }
        return true;
    };
    const bool copied =
        ctx.Staged ? platform::StageFileCopy(source, target, progress, finish, error, *ctx.Staged,
                                             ctx.MoveDownloads)
                   : platform::ReplaceFileWithCopy(source, target, progress, finish, error);
    if (!copied)
        return false;
    gauge.Set((ctx.ProgressBytes + total) / 1024, true);
    ctx.ProgressBytes += total;
    return true;
}

void CommitInstalledFiles(TInstallContext& ctx) {
    if (ctx.Staged == nullptr)
        return;
    for (const auto& [target, message] : platform::CommitStagedFiles(*ctx.Staged)) {
        const auto& dir = ctx.Prog.ProgramDirectory;
        CopyFailed(ctx, target.starts_with(dir) ? target.substr(dir.size()) : target, message);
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
    const std::string target = LocalPath(ctx.Prog.ProgramDirectory, name);
    const std::string temp = LocalPath(ctx.ModuleTempDir, name);

    if (e.Gzip == 1) {
        ctx.UnzipSpan = 2 * e.Rozmiar;
        std::string error;
        const bool unpacked = UnzipFlat(
            temp + ".zip", ctx.ModuleTempDir + FolderPart(name),
            [&](int percent) { AbUnZipperArchiveItemProgress(ctx, percent); }, error);
        if (unpacked) {
            ctx.ProgressBytes += 2 * e.Rozmiar;
            ::unlink((temp + ".zip").c_str());
        } else {
            ctx.Reporter.WriteError("Błąd: Błąd rozpakowania pliku " + name + "!");
            ctx.Run.FileErrorOccurred = true;
        }
    }

    std::int64_t size = 0;
    try {
        size = platform::FileSizeByName(temp);
    } catch (const std::system_error& ex) {
        CopyFailed(ctx, name, ex.what());
        return;
    }
    if (size <= 0) {
        if (ctx.Run.DebugMode)
            ctx.ui.ShowMessage("Plik " + name + " po rozpakowaniu ma 0 bajtów!", kErrorCaption,
                               TMsgIcon::Error);
        else
            ctx.Reporter.WriteError("Błąd: Rozpakowany plik " + name + " ma 0 bajtów!");
        ctx.Run.FileErrorOccurred = true;
        return;
    }
    std::string error;
    if (!CopyWithProgress(ctx, temp, target, e.Data, error)) {
        CopyFailed(ctx, name, error);
        return;
    }
    ctx.ProgressBytes += e.Rozmiar;
    // The download is no longer needed; one left behind goes with the module's temporary folder.
    ::unlink(temp.c_str());
}

} // namespace tsv
