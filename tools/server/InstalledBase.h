#pragma once

#include "ReportReader.h"
#include "common/DateTime.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The installed base as the stored reports tell it, gathered report by report (nothing of a
// report's text is kept) and summed up for the dashboard.
namespace tsv::server {

inline constexpr int kSilentDays = 30;
// Days a chart shows at most when no window is asked for.
inline constexpr int kMaxChartDays = 730;

struct TVersionCount {
    std::string Version;
    std::vector<int> PerDay; // installations on that version at each day's end
};

struct TModuleSummary {
    std::string Name;
    std::vector<TVersionCount> Versions; // oldest first
    int HeldBack = 0; // installations whose last report says its release is not yet theirs
};

struct TDayCounts {
    int Reports = 0;
    int Updates = 0;  // reports that updated a module
    int Failures = 0; // reports with an error line
};

struct TInstallationRow {
    std::string UserID;
    std::string Computer;
    TDateTime LastReport = 0;
    std::string Versions; // "Vantora 2.0, Raporty 1.1"
    std::string LastError;
    TDateTime LastErrorTime = 0;
    bool Silent = false; // not heard from for kSilentDays
};

struct TDashboardData {
    TDateTime Now = 0;
    int FirstDay = 0; // day numbers (whole TDateTime days)
    int Days = 0;     // of the charts, FirstDay to today
    std::vector<TModuleSummary> Modules;
    std::vector<TDayCounts> PerDay;
    std::vector<std::pair<std::string, int>> Causes; // reports with each failure, most first
    std::vector<TInstallationRow> Installations;     // last heard from first
    std::int64_t Reports = 0;
    std::int64_t Skipped = 0;
};

class TInstalledBase {
public:
    // `sinceDays`: the charts and the failures cover that many days up to `now`; unset: from the
    // first report on (at most kMaxChartDays). Older reports still tell the installations'
    // versions.
    TInstalledBase(TDateTime now, std::optional<int> sinceDays);

    void Add(const TReportFacts& report);
    void Skip() { ++skipped_; }
    TDashboardData Summarise() const;

private:
    struct TSeen {
        TDateTime Time = 0;
        std::int32_t Name = -1;    // interned; -1 when the report does not name the module
        std::int32_t Version = -1; // interned; -1 when the report does not tell it
        std::int16_t Position = 0;
        bool HeldBack = false;
    };
    struct TInstallation {
        std::string UserID;
        std::string Computer;
        TDateTime Last = -1e9;
        std::string LastError;
        TDateTime LastErrorTime = -1e9;
        std::vector<TSeen> Seen;
    };

    std::int32_t Intern(const std::string& text);
    bool InWindow(int day) const;
    std::map<int, std::string> ModuleNames(const TInstallation& installation) const;
    // module -> version -> changes of its count at each day of the charts (one day more)
    using TVersionChanges = std::map<std::string, std::map<std::int32_t, std::vector<int>>>;
    struct TModuleTotals {
        TVersionChanges Changes;
        std::map<std::string, int> HeldBack;
        std::map<std::string, int> Position; // the smallest, to order the modules
    };
    TInstallationRow SumUp(TInstallation installation, int firstDay, int days,
                           TModuleTotals& totals) const;

    TDateTime now_;
    int today_;
    std::optional<int> sinceDays_;
    int firstReportDay_;
    std::vector<std::string> strings_;
    std::unordered_map<std::string, std::int32_t> interned_;
    std::vector<TInstallation> installations_;
    std::unordered_map<std::string, std::size_t> byUserId_;
    std::map<int, TDayCounts> perDay_;
    std::unordered_map<std::string, int> causes_;
    std::map<int, std::map<std::int32_t, int>> namesAt_; // position -> name -> reports
    std::int64_t reports_ = 0;
    std::int64_t skipped_ = 0;
};

} // namespace tsv::server
