#include "startup/OneRun.h"

#include "platform/RunLock.h"

#include <algorithm>
#include <chrono>

namespace tsv {

bool TakeRunLock(TSession& s) {
    platform::TLockAttempt attempt = platform::TryLockFolder(s.exe.Dir, s.RunLock);
    // Only an automatic run, or the copy that takes over from its starter, waits: a person who
    // started the wizard learns at once.
    const bool waits = s.run.TaskMode || s.exe.IsNewCopy();
    if (attempt.Outcome == platform::TLockOutcome::Busy && waits) {
        s.Status("Oczekiwanie na zakończenie innego uruchomienia programu Tessivane...");
        // The transfers' clock: the one the tests can replace.
        const TClientOptions& clock = s.transfer.IdHTTP.Options();
        const auto until = clock.Now() + std::chrono::seconds(s.settings.RunLockWait);
        while (attempt.Outcome == platform::TLockOutcome::Busy && clock.Now() < until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock.Now());
            clock.Sleep(std::min<std::chrono::milliseconds>(std::chrono::seconds(1), left));
            s.ui.ProcessEvents();
            attempt = platform::TryLockFolder(s.exe.Dir, s.RunLock);
        }
    }
    switch (attempt.Outcome) {
    case platform::TLockOutcome::Held:
        return true;
    case platform::TLockOutcome::Busy:
        s.reporter.WriteError(kAlreadyRunning);
        return false;
    case platform::TLockOutcome::Failed:
        s.reporter.WriteError("Ostrzeżenie: Nie można zablokować katalogu " + s.exe.Dir +
                              ", równoczesne uruchomienie programu Tessivane nie zostanie "
                              "wykryte!");
        return true;
    }
    return true;
}

} // namespace tsv
