#include "engine/ObsoleteFiles.h"

#include "common/Encoding.h"
#include "common/Paths.h"
#include "formats/ObsoleteList.h"
#include "formats/ServerNames.h"
#include "formats/ServerTree.h"
#include "formats/UpdaterFiles.h"
#include "platform/Beneath.h"

#include <fstream>

namespace tsv {
bool DeleteFilesEnabled(const TSettings& settings) {
    return settings.DeleteFiles != "no";
}

std::string ObsoleteListPath(const TProg& prog) {
    return tree::ObsoleteListPath(prog.IndexFile);
}

bool DeleteOldFiles(std::string_view fetchedBytes, const TSettings& settings, const TProg& prog,
                    const std::string& tempDir, TReporter& reporter,
                    const std::string& updaterPath) {
    if (!DeleteFilesEnabled(settings))
        return true;
    {
        std::ofstream copy(tempDir + std::string(kObsoleteListFileName),
                           std::ios::binary | std::ios::trunc);
        copy.write(fetchedBytes.data(), static_cast<std::streamsize>(fetchedBytes.size()));
        if (!copy.flush())
            return false;
    }
    // Without an absolute folder the names would be taken relative to wherever the process
    // stands.
    if (!IsAbsoluteFolder(prog.ProgramDirectory))
        return true;
    const platform::TUniqueFd root = platform::OpenFolder(prog.ProgramDirectory);
    if (!root.Valid())
        return true;
    for (const std::string& name : ParseObsoleteList(DecodeServerText(fetchedBytes))) {
        if (!IsSafeRelativeName(name))
            continue;
        if (IsUpdaterOwnFile(prog.ProgramDirectory, name, updaterPath)) {
            reporter.WriteError("Ostrzeżenie: Pominięto plik programu Tessivane " + name + "!");
            continue;
        }
        platform::RemoveFileBeneath(root.Get(), LinDir(name));
    }
    return true;
}

} // namespace tsv
