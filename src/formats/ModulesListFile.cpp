/*
 * Reads and writes the server's modules list line by line: TakeField splits each line into three
 * fields and a rest, and ServerFolder puts the source folder into server form.
 */
#include "formats/ModulesListFile.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "formats/Fields.h"

namespace tsv {
namespace {

std::string ServerFolder(std::string_view folder) {
    std::string out = LinDir(folder);
    // An empty folder gets no '/', so an empty field stays empty.
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    return out;
}

} // namespace

TModulesListLine ParseModulesListLine(std::string_view line) {
    TModulesListLine out;
    out.Name = std::string(TakeField(line));
    out.IndexFile = std::string(TakeField(line));
    out.SourceDirectory = ServerFolder(TakeField(line));
    // Whatever is left, ';' included, becomes ExePath.
    out.ExePath = std::string(line);
    return out;
}

std::vector<TModulesListLine> ParseModulesList(std::string_view text) {
    std::vector<TModulesListLine> lines;
    for (const std::string& line : SplitLines(text))
        if (!line.empty())
            lines.push_back(ParseModulesListLine(line));
    return lines;
}

std::string ModulesListSignatureComment(std::int64_t published) {
    return "file=" + std::string(kModulesListSignedName) +
           " published=" + std::to_string(published);
}

std::string ModulesListLineText(const TModulesListLine& line) {
    std::string out;
    out.append(line.Name).append(";").append(line.IndexFile).append(";");
    out.append(line.SourceDirectory).append(";").append(line.ExePath).append(kFormatLineEnd);
    return out;
}

} // namespace tsv
