#pragma once

#include "engine/transfer/Transfer.h"
#include "model/Modules.h"
#include "model/Reporter.h"
#include "model/RunState.h"
#include "model/Settings.h"
#include "model/UserInterface.h"

#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// How start-up left the process.
enum class TStartOutcome {
    RunWizard, // show the main window and run the message loop
    Terminate, // the run is over (automatic run, fatal error): end with ExitCode()
};

// How the self-update left the run.
enum class TSelfUpdateOutcome {
    Continue,          // no newer updater (or none that may run): go on with this one
    RunEnded,          // a failure ended the run; the report is written
    ProcessEnds,       // handed over to the new copy, or the new copy is prepared: end with success
    ProcessEndsFailed, // the new copy could not be prepared: end with the failure recorded
};

// Everything one updater process owns: settings, modules, run state, the reporter. The main
// window (or, without a display, the program entry) owns one of these.
class TUpdater {
public:
    TUpdater(TUserInterface& ui, std::string executablePath, std::vector<std::string> words);

    // The start-up sequence; in an automatic run also the whole update.
    TStartOutcome FormCreate();

    // 0 when the run ended without a failure, 1 otherwise (what the scheduler sees).
    int ExitCode() const { return handedOver_ || run.Succeeded() ? 0 : 1; }

    // Writes the log and the report of the run.
    void WriteReport();

    TUserInterface& ui;
    TSettings settings;
    TModules modules;
    TRunState run;
    TReporter reporter;
    TTransfer transfer;
    std::string ModuleTempDir; // TempDir + the current module's position + "/"

private:
    void ReadOwnVersion();
    void ObtainUserID();
    bool StopForFailure(); // sets ErrorOccurred and writes the log and report

    // Steps of the start-up sequence that later subsystems fill in.
    void ConfigureServers();
    bool FetchModulesList(); // false: start-up must stop at once
    void AskInteractive();
    void ExecutableHousekeeping();
    bool ConfigureNewModules(); // false: the user did not finish the module dialog
    void AutoUpdate();

    // Parts of the automatic run.
    void Status(const std::string& text);
    std::string ModuleTempDirFor(int index) const;
    void ReplaceOldExecutable();
    TSelfUpdateOutcome SelfUpdate();
    TTransferResult FetchUpdaterFile(const std::string& name, std::string& body);
    TTransferResult FetchUpdaterArchive(const std::string& localPath);
    bool VerifyUpdaterArchive(const std::string& archivePath, double offeredVersion);
    bool CopySelfTo(std::string_view name); // a copy of the running updater beside it
    void SubmitReport(const std::string& reportName, const std::string& reportPath);

    std::string exePath_;
    std::string exeDir_;
    std::string exeName_;
    std::vector<std::string> words_;
    bool handedOver_ = false;
};

} // namespace tsv
