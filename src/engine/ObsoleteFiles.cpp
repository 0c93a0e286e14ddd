#include "engine/ObsoleteFiles.h"

#include "common/Encoding.h"
#include "engine/ServerNames.h"
#include "formats/ObsoleteList.h"
#include "platform/Files.h"

#include <fstream>
#include <unistd.h>

namespace tsv {

bool DeleteFilesEnabled(const TSettings& settings) {
    return settings.DeleteFiles != "no";
}

std::string ObsoleteListPath(const TProg& prog) {
    return prog.IndexFile + "-del";
}

bool DeleteOldFiles(std::string_view fetchedBytes, const TSettings& settings, const TProg& prog,
                    const std::string& tempDir) {
    if (!DeleteFilesEnabled(settings))
        return true;
    {
        std::ofstream copy(tempDir + std::string(kObsoleteListFileName),
                           std::ios::binary | std::ios::trunc);
        copy.write(fetchedBytes.data(), static_cast<std::streamsize>(fetchedBytes.size()));
        if (!copy.flush())
            return false;
    }
    // Without a folder the names would be taken relative to wherever the process stands.
    if (prog.ProgramDirectory.empty())
        return true;
    for (const std::string& name : ParseObsoleteList(DecodeServerText(fetchedBytes))) {
        if (!IsSafeRelativeName(name))
            continue;
        const std::string path = LocalPath(prog.ProgramDirectory, name);
        if (platform::FileExists(path))
            ::unlink(path.c_str());
    }
    return true;
}

} // namespace tsv
