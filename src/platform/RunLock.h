#pragma once

#include "platform/UniqueFd.h"

#include <string>

namespace tsv::platform {

// One run at a time: an exclusive lock (flock) on a folder, held for as long as the descriptor
// stays open (to the process's end, however it ends: the system releases it then). Programs the
// process starts do not inherit it. The folder itself carries the lock, so nothing needs to be
// written there and the lock stays the same whichever copy of the program takes it.
enum class TLockOutcome {
    Held,   // the lock is ours now
    Busy,   // another process holds it
    Failed, // it cannot be taken here (the folder cannot be opened, no locks on its file system)
};

struct [[nodiscard]] TLockAttempt {
    TLockOutcome Outcome = TLockOutcome::Failed;
    std::string Message; // "folder: reason" when Failed

    bool Held() const { return Outcome == TLockOutcome::Held; }
};

// Tries once, without waiting; on Held `lock` keeps the descriptor.
TLockAttempt TryLockFolder(const std::string& folder, TUniqueFd& lock);

} // namespace tsv::platform
