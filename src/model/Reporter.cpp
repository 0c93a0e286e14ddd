#include "model/Reporter.h"

namespace tsv {

void TReporter::WriteError(std::string_view errorDescription) {
    if (!run_.TaskMode) {
        ui_.ShowMessage(errorDescription, kErrorCaption, TMsgIcon::Warning);
        return;
    }
    ErrorList.emplace_back(errorDescription);
}

} // namespace tsv
