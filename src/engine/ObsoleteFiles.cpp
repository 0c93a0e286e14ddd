#include "engine/ObsoleteFiles.h"

#include "common/Encoding.h"
#include "common/Text.h"
#include "engine/ServerNames.h"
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
    for (const std::string& line : SplitLines(DecodeServerText(fetchedBytes))) {
        if (!IsSafeRelativeName(line))
            continue;
        const std::string path = LocalPath(prog.ProgramDirectory, line);
        if (platform::FileExists(path))
            ::unlink(path.c_str());
    }
    return true;
}

} // namespace tsv
