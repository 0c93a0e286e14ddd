// A module's obsolete-file list: decoded, read line by line, and each name checked as the
// removal checks it before it touches a file.
#include "FuzzInput.h"
#include "common/Encoding.h"
#include "formats/ObsoleteList.h"
#include "formats/ServerNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    for (const std::string& name : ParseObsoleteList(DecodeServerText(fuzz::Text(data, size)))) {
        if (!IsSafeRelativeName(name))
            continue;
        const std::string path = LocalPath("/opt/tessivane/Vantora/", name);
        fuzz::Check(path.starts_with("/opt/tessivane/Vantora/") &&
                        path.find("/../") == std::string::npos,
                    "a safe name stays inside the module's folder");
    }
    return 0;
}
