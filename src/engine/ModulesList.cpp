#include "engine/ModulesList.h"

#include "common/Encoding.h"
#include "common/Paths.h"
#include "common/Text.h"

namespace tsv {
namespace {

std::string TakeField(std::string_view& rest) {
    const auto sep = rest.find(';');
    if (sep == std::string_view::npos)
        return {};
    std::string field(rest.substr(0, sep));
    rest.remove_prefix(sep + 1);
    return field;
}

std::string ServerFolder(std::string_view folder) {
    std::string out = LinDir(folder);
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    return out;
}

} // namespace

TModulesListLine SplitModulesListLine(std::string_view line) {
    TModulesListLine out;
    out.Name = TakeField(line);
    out.IndexFile = TakeField(line);
    out.SourceDirectory = ServerFolder(TakeField(line));
    out.ExePath = std::string(line);
    return out;
}

void MergeModulesList(std::string_view fetchedBytes, TProgList& list, TRunState& run) {
    for (const std::string& line : SplitLines(DecodeServerText(fetchedBytes))) {
        // A blank line names no module; taking it as one would ask for a folder at every start.
        if (line.empty())
            continue;
        TModulesListLine fields = SplitModulesListLine(line);
        const int at = list.IndexOf(fields.Name);
        if (at < 0) {
            TProg prog;
            prog.IndexFile = std::move(fields.IndexFile);
            prog.SourceDirectory = std::move(fields.SourceDirectory);
            prog.ExePath = std::move(fields.ExePath);
            list.Add(std::move(fields.Name), std::move(prog));
            run.NewModulesFound = true;
            continue;
        }
        TProg& prog = list.Prog(at);
        prog.IndexFile = std::move(fields.IndexFile);
        prog.SourceDirectory = std::move(fields.SourceDirectory);
        prog.ExePath = std::move(fields.ExePath);
    }
}

} // namespace tsv
