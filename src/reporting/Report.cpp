#include "reporting/Report.h"

#include "common/DateTime.h"
#include "common/Text.h"
#include "formats/ReportName.h"
#include "formats/Rollout.h"
#include "platform/Files.h"
#include "platform/Registry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

namespace tsv {

namespace {

constexpr const char* kStampHive = "HKEY_LOCAL_MACHINE";
constexpr const char* kStampKey = "SOFTWARE\\QUORINDALE\\KVR";

// Only a module whose release went in: after a failed download pass, a refusal or a program left
// running nothing of it was installed, whatever its list held.
bool Downloaded(const TProg& p, const TRunState& run) {
    return p.ActSuccess != TActSuccess::NotSelected && p.ActSuccess != TActSuccess::UpToDate &&
           p.Installed && !run.ErrorOccurred && !run.FileErrorOccurred;
}

bool UpToDate(const TProg& p, const TRunState& run) {
    return p.ActSuccess == TActSuccess::UpToDate && !run.ErrorOccurred && !run.FileErrorOccurred;
}

// The module's line in the log and the report when its release is not yet for this
// installation; it stands for the run's "up to date" lines of the module.
std::string ModuleHeldBackLine(const TProg& p) {
    return HeldBackLine(p.Release.Version, p.Release.Module);
}

std::string Stamp(TDateTime reportTime, TDateTime now) {
    return FormatDateTime("dd-mm-yyyy hh:nn", reportTime) + " => " + FormatDateTime("hh:nn", now);
}

std::string LogLine(const TProg& p, const TRunState& run, TDateTime reportTime, TDateTime now) {
    if (p.ActSuccess == TActSuccess::UpToDate && p.Release.HeldBack)
        return Stamp(reportTime, now) + " " + ModuleHeldBackLine(p);
    if (Downloaded(p, run))
        return Stamp(reportTime, now) + " pobrano wersję " + p.WersjaProgramu + " programu " +
               p.NazwaProgramu + " (" + std::to_string(p.FilesCount) +
               " plików o łącznej wielkości " + std::to_string(ReportKilobytes(p.FilesSize)) +
               "kb) Tessivane w wersji " + run.ProgramVersionText;
    if (UpToDate(p, run))
        return Stamp(reportTime, now) + " Posiadana wersja jest aktualna (" + p.WersjaProgramu +
               ")";
    return {};
}

std::string LogPath(const TReportScope& s) {
    const auto slash = s.executablePath.find_last_of('/');
    return s.executablePath.substr(0, slash + 1) + "Tessivane.log";
}

void AppendLog(const TReportScope& s) {
    const std::string logPath = LogPath(s);
    // A read-only log is made writable again, as the log must keep growing; a log that stays
    // read-only loses the run's lines (see WriteLogAndReport).
    static_cast<void>(platform::MakeOwnerWritable(logPath));
    std::ofstream log(logPath, std::ios::binary | std::ios::app);
    s.reporter.ReportTime = s.clock.NowLocal();
    std::string text;
    for (int i = 0; i < s.modules.ProgList.Count(); ++i) {
        const auto line =
            LogLine(s.modules.Select(i), s.run, s.reporter.ReportTime, s.clock.NowLocal());
        if (!line.empty())
            text += EscapeControls(line) + "\r\n";
    }
    if (s.modules.ProgList.Count() > 0)
        s.modules.ProgIndex = s.modules.ProgList.Count();
    for (const auto& line : s.reporter.ErrorList)
        text += EscapeControls(line) + "\r\n";
    log << text; // a log that cannot be written loses these lines; the run goes on
}

std::string ServerLine(const TSettings& settings) {
    switch (settings.UpdateServer) {
    case 1:
        return "Serwer: Orbelin";
    case 2:
        return "Serwer: RIDOdA";
    default:
        return "Serwer: " + (settings.UpdateProtocol == "FTP" ? settings.UpdateServerFTP
                                                              : settings.UpdateServerHTTP);
    }
}

void AppendModuleBlock(const TReportScope& s, const TProg& p,
                       const platform::ComputerFacts& facts) {
    auto& lines = s.reporter.ReportLines;
    if (Downloaded(p, s.run)) {
        lines.push_back("Zaktualizowano program " + p.NazwaProgramu + " z wersji " + p.OldVer);
        lines.push_back("Pobrano " + std::to_string(p.FilesCount) + " plików o łącznej wielkości " +
                        std::to_string(ReportKilobytes(p.FilesSize)) + "kb");
    }
    if (p.ActSuccess == TActSuccess::UpToDate && p.Release.HeldBack)
        lines.push_back(ModuleHeldBackLine(p));
    else if (UpToDate(p, s.run))
        lines.push_back("Posiadane oprogramowanie jest aktualne");
    lines.push_back("Wersja: " + p.WersjaProgramu);
    lines.push_back("Organizacja: " + facts.Organisation + " [" + facts.Owner + "]");
    lines.push_back("Komputer: " + facts.ComputerName + " IP: " + facts.Address);
    lines.push_back("Uzytkownik: " + facts.UserName);
    lines.push_back("Protokol: " + s.settings.UpdateProtocol);
    lines.push_back(ServerLine(s.settings));
    lines.push_back("Ścieżka Tessivane: " + s.executablePath);
    lines.push_back("Ścieżka Vantora: " + p.ProgramDirectory);
    lines.push_back("Ścieżka Temp: " + s.run.TempDir);
    lines.push_back("Program w wersji " + s.run.ProgramVersionText +
                    (s.run.TaskMode ? " w trybie automatycznym" : " w trybie interaktywnym"));

    const auto listed = std::min<std::size_t>(std::max(p.FilesNumber, 0), p.FilesList.size());
    if (p.ActSuccess != TActSuccess::NotSelected && p.ActSuccess != TActSuccess::UpToDate &&
        !s.run.TaskMode) {
        for (std::size_t i = 0; i < listed; ++i)
            if (p.FilesList[i].Data == kSkipMarker)
                s.reporter.ErrorList.push_back(p.FilesList[i].Nazwa + " ERROR");
    }
    if (listed > 0 && Downloaded(p, s.run)) {
        lines.emplace_back();
        std::string names = "(";
        for (std::size_t i = 0; i < std::min<std::size_t>(listed, 10); ++i)
            names += (i ? "," : "") + p.FilesList[i].Nazwa;
        if (p.FilesNumber > 10)
            names += ",...";
        lines.push_back(names + ")");
    }
}

std::string MakeReportName(const std::string& userId, TDateTime now) {
    std::string stamp = FormatDateTime("dd-mm-yyyy hh:nn:ss", now);
    for (char& c : stamp)
        if (c == ' ')
            c = '_';
        else if (c == '.' || c == ':')
            c = '-';
    // The identifier keeps its further "/" (only the first becomes "-"); in a file name they
    // would name folders.
    std::string name = userId + "_" + stamp + ".txt";
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), '\\', '-');
    return name;
}

bool WriteReportFile(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& line : lines)
        out << line << "\r\n";
    out.close();
    return static_cast<bool>(out);
}

// The report could not be written: the log says so too, as it outlives the run.
TReportOutcome ReportFailed(const TReportScope& s, std::string line) {
    std::ofstream(LogPath(s), std::ios::binary | std::ios::app) << line << "\r\n";
    TReportOutcome outcome;
    outcome.Failure = std::move(line);
    return outcome;
}

void StampLastUpdate(TDateTime now) {
    // 8 bytes, the date-time as a little-endian IEEE 754 double.
    unsigned char bytes[8];
    std::memcpy(bytes, &now, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + 8);
    platform::WriteRegistryValue(kStampHive, kStampKey, "LastUpdate",
                                 std::string_view(reinterpret_cast<char*>(bytes), 8));
}

} // namespace

std::int64_t ReportKilobytes(std::int64_t bytes) {
    return bytes <= 0 ? 0 : (bytes + 1023) / 1024;
}

TReportOutcome WriteLogAndReport(TReportScope s, const platform::ComputerFacts& facts) {
    const bool reported = s.settings.Logging != "no";
    const std::string reportName = MakeReportName(s.run.UserID, s.clock.NowLocal());
    // An identifier no report can be named after would otherwise lose every report unseen.
    const bool named = IsSafeReportName(reportName);
    if (reported && !named)
        s.reporter.ErrorList.push_back("Ostrzeżenie: Z identyfikatora użytkownika " + s.run.UserID +
                                       " nie można utworzyć nazwy pliku raportu, raport nie "
                                       "został zapisany ani wysłany!");
    AppendLog(s);
    if (!reported)
        return {};
    if (!named)
        return {}; // its line is in the log: nothing to submit

    // Without a temporary folder there is no place of our own for the report file. Only a run
    // that stopped at start-up has none: it failed already, and its log says why.
    if (s.run.TempDir.empty() || s.run.TempDir == kTempDirBreak)
        return {};

    TReportOutcome outcome;
    outcome.ReportName = reportName;
    outcome.ReportPath = s.run.WorkTempDir() + outcome.ReportName;

    auto& lines = s.reporter.ReportLines;
    const std::size_t first = lines.size();
    lines.push_back(Stamp(s.reporter.ReportTime, s.clock.NowLocal()));
    for (int i = 0; i < s.modules.ProgList.Count(); ++i)
        AppendModuleBlock(s, s.modules.Select(i), facts);
    if (s.modules.ProgList.Count() > 0)
        s.modules.ProgIndex = s.modules.ProgList.Count();
    for (const auto& line : s.reporter.ErrorList)
        lines.push_back(line);
    // Names, versions and messages from the server are in these lines: the report file and its
    // submission carry them with their control characters made visible, as the log does.
    for (std::size_t i = first; i < lines.size(); ++i)
        lines[i] = EscapeControls(lines[i]);

    if (!WriteReportFile(outcome.ReportPath, s.reporter.ReportLines))
        return ReportFailed(s, "Błąd: Nie można zapisać raportu " +
                                   s.run.ShownPath(outcome.ReportPath) + "!");
    StampLastUpdate(s.clock.NowLocal());
    return outcome;
}

} // namespace tsv
