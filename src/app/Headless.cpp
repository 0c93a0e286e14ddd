#include "app/Headless.h"

#include "engine/Session.h"
#include "platform/Environment.h"
#include "startup/HeadlessUi.h"
#include "startup/StartUp.h"
#include "startup/TempDir.h"

#include <cstdio>

namespace tsv {

int RunHeadless(const std::vector<std::string>& words) {
    HeadlessUi ui(platform::StderrIsTerminal());
    TSession session(ui, platform::ExecutablePath(), words);
    if (FormCreate(session) == TStartOutcome::Terminate)
        return session.ExitCode();
    // The wizard needs a screen; an unattended run is what can be done without one.
    std::fputs("Tessivane: kreator wymaga ekranu (DISPLAY); do aktualizacji bez ekranu "
               "użyj słowa task.\n",
               stderr);
    RemoveTempDir(session.run);
    return 1;
}

} // namespace tsv
