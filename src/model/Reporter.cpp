#include "model/Reporter.h"

namespace tsv {

void TReporter::WriteError(std::string_view errorDescription) {
    // The wizard shows the box and keeps no line, so its errors do not reach ErrorList.
    if (!run_.TaskMode) {
        ui_.ShowMessage(errorDescription, kErrorCaption, TMsgIcon::Warning);
        return;
    }
    ErrorList.emplace_back(errorDescription);
}

void TReporter::WriteErrorWithCause(std::string_view errorDescription, std::string_view cause) {
    const std::string because = "Przyczyna: " + std::string(cause) + ".";
    // Unlike WriteError, both modes go on to append both lines, so after the wizard's box
    // ErrorList also holds the error and its cause.
    if (!run_.TaskMode)
        ui_.ShowMessage(std::string(errorDescription) + "\n" + because, kErrorCaption,
                        TMsgIcon::Warning);
    ErrorList.emplace_back(errorDescription);
    ErrorList.push_back(because);
}

} // namespace tsv
