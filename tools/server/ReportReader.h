#pragma once

#include "common/DateTime.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads the reports that the updaters send and the receivers store (serve, log.php, the FTP
// folder), for the dashboard. A report is the updater's text: a header "dd-mm-yyyy hh:nn =>
// hh:nn", one block per module (an outcome line, "Wersja: ", the computer's lines, "Program w
// wersji ... w trybie ..." and the names of the files fetched), then the run's error lines. A
// file holding several reports of one process is read from its last header on: the last report
// repeats the earlier ones' error lines.
namespace tsv::server {

enum class TModuleOutcome {
    Updated,  // "Zaktualizowano program <name> z wersji <old>"
    UpToDate, // "Posiadane oprogramowanie jest aktualne"
    HeldBack, // its release is not yet for this installation
    Other,    // not selected, refused or failed: the installed version is not told
};

struct TReportModule {
    int Position = 0;    // the block's place in the report: the installation's module order
    std::string Name;    // when the report names the module (updated or held back); else empty
    std::string Version; // the installed version when the outcome tells it; else empty
    std::string Offered; // the held-back release's version
    TModuleOutcome Outcome = TModuleOutcome::Other;
};

struct TReportFacts {
    std::string UserID; // as in the file name (its "/" became "-")
    TDateTime Time = 0; // from the file name, to the second (the installation's local time)
    std::string Computer;
    std::string UpdaterVersion;
    std::vector<TReportModule> Modules;
    // The failures: each "Błąd..." line, with the "Przyczyna: " line after it when there is one,
    // and each "<file> ERROR" line.
    std::vector<std::string> Failures;
};

struct TReportName {
    std::string UserID;
    TDateTime Time = 0;
};

// "<UserID>_dd-mm-yyyy_hh-nn-ss.txt", or with "-2", "-3"... before ".txt" (a receiver's second
// report of that name); nothing for any other name.
std::optional<TReportName> ParseReportName(std::string_view fileName);

// The report stored as `fileName` with the bytes `content` (UTF-8, or the updater's 8-bit code
// page); nothing when the name is not a report's or the text has no header.
std::optional<TReportFacts> ReadReport(std::string_view fileName, std::string_view content);

} // namespace tsv::server
