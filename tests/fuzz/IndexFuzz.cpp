// A module's index as the updater takes it from the server: decoded (UTF-8 or Windows-1250),
// its header and entries read, names that leave the module's folder left out.
#include "FuzzInput.h"
#include "common/Encoding.h"
#include "engine/Index.h"
#include "formats/IndexFile.h"
#include "startup/HeadlessUi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const std::string text = DecodeServerText(fuzz::Text(data, size));
    HeadlessUi ui(false);
    TRunState run;
    run.TaskMode = true;
    TReporter reporter(ui, run);
    TProg prog;
    prog.ProgramDirectory = "/opt/tessivane/Vantora/";
    ParseIndex(text, prog, reporter, run);
    (void)IndexEntryNames(text);
    (void)ParseIndexFile(text);
    return 0;
}
