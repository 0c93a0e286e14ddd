#pragma once

#include "common/Clock.h"
#include "engine/EngineScope.h"
#include "engine/transfer/Transfer.h"
#include "model/Modules.h"
#include "model/Reporter.h"
#include "model/RunState.h"
#include "model/Settings.h"
#include "model/UserInterface.h"
#include "platform/StagedBatch.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// The running updater's own file.
struct TExecutable {
    explicit TExecutable(std::string path);

    std::string Path; // full path
    std::string Dir;  // its folder, ending in "/"
    std::string Name; // file name alone

    // This process is the copy that a self-update started ("_Tessivane", letter case ignored).
    bool IsNewCopy() const;
};

// Everything one updater process owns: settings, modules, run state, the reporter and the
// transfer clients. The main window (or, without a display, the program entry) owns one; start-up,
// the runs and the report writer are functions that take it.
class TSession {
public:
    // `clock`: the one source of time of everything the session runs.
    TSession(TUserInterface& ui, std::string executablePath, std::vector<std::string> words,
             const TClock& clock = SystemClock());
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;
    ~TSession() = default;

    TUserInterface& ui;
    const TClock& clock;
    TSettings settings;
    TModules modules;
    TRunState run;
    TReporter reporter;
    TTransfer transfer;
    const TExecutable exe;
    const std::vector<std::string> words; // the command line after the program name
    std::string ModuleTempDir;            // WorkTempDir() + the current module's position + "/"
    bool HandedOver = false;              // a newer updater took over the run
    // Writes the module choices (Selected, ChosenDirectory) into Tessivane.ini at once; set by
    // start-up. Returns why they could not be written.
    std::function<std::optional<std::string>()> KeepChoices;
    // By module position: the files the download pass wrote straight beside their targets, until
    // the module's installation commits them. Whatever is not committed is removed with its batch.
    std::map<int, platform::TStagedBatch> StagedDownloads;
    // The copies of the module being installed, while its installation runs.
    platform::TStagedBatch* InstallingBatch = nullptr;
    // One run at a time: the lock on the updater's folder, held to the process's end.
    platform::TUniqueFd RunLock;

    // What the engine's network steps work with.
    TEngineScope Scope() { return {settings, transfer, reporter, run, ui, clock}; }

    // 0 when the run ended without a failure (or handed over), 1 otherwise: what the scheduler
    // sees.
    int ExitCode() const { return HandedOver || run.Succeeded() ? 0 : 1; }

    // The run's temporary folder (as worked in: WorkTempDir()) + the module's position + "/".
    std::string ModuleTempDirFor(int index) const;

    // The person ended the program while the run was under way (see TUserInterface::StopFlag).
    bool Stopping() const;

    // Shows `text` on the status line and lets the windows repaint.
    void Status(std::string_view text);
};

} // namespace tsv
