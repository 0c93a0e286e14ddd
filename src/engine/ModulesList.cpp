/*
 * Parses the decoded modules list and folds each line into the list: known names take the server's
 * three fields in place, unknown ones are added as fresh entries.
 */
#include "engine/ModulesList.h"

#include "common/Encoding.h"
#include "formats/ModulesListFile.h"

namespace tsv {

void MergeModulesList(std::string_view fetchedBytes, TProgList& list, TRunState& run) {
    for (TModulesListLine& fields : ParseModulesList(DecodeServerText(fetchedBytes))) {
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
        // Only the server's three fields change here, so the folder and selection chosen locally
        // are kept.
        TProg& prog = list.Prog(at);
        prog.IndexFile = std::move(fields.IndexFile);
        prog.SourceDirectory = std::move(fields.SourceDirectory);
        prog.ExePath = std::move(fields.ExePath);
    }
}

} // namespace tsv
