// The server's modules list merged into the configured modules, and the modules the
// configuration did not know left out as an unattended run does.
#include "FuzzInput.h"
#include "engine/ModulesList.h"
#include "formats/ModulesListFile.h"
#include "startup/ModuleChoice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    TProgList list;
    list.Add("Vantora").ActSuccess = TActSuccess::Selected;
    list.Add("Księgowość").ProgramDirectory = "/opt/k/";
    TRunState run;
    MergeModulesList(fuzz::Text(data, size), list, run);
    fuzz::Check(list.Count() >= 2 && list.IndexOf("VANTORA") == 0, "the configured modules stay");
    std::vector<std::string> lines;
    LeaveNewModulesOut(list, 2, lines);
    fuzz::Check(lines.size() <= kMaxNewModuleLines, "few lines for new modules");
    for (const auto& line : ParseModulesList(fuzz::Text(data, size)))
        (void)ModulesListLineText(line);
    return 0;
}
