/*
 * Collects report facts into per-installation state and per-day counts, then turns them into
 * dashboard data. Add runs once per report, in any order: it merges the report into the
 * installation of its UserID and records each module sighting with interned name and version. For
 * days inside the window it also counts reports, updates, failures and causes. Summarise then
 * orders each installation's sightings by time, resolves module names and turns version changes
 * into per-day deltas. These are summed into running counts per module and version.
 */
#include "InstalledBase.h"

#include <algorithm>
#include <cmath>

namespace tsv::server {
namespace {

int DayOf(TDateTime time) {
    // floor rounds down for negative values too: 45000.75 gives 45000 and -0.5 gives -1.
    return static_cast<int>(std::floor(time));
}

// "1.10" after "1.9", "2.0" after "1.10": numbers compared as numbers, the rest as text.
bool VersionLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i] >= '0' && a[i] <= '9', digitB = b[j] >= '0' && b[j] <= '9';
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && a[endA] >= '0' && a[endA] <= '9')
                ++endA;
            while (endB < b.size() && b[endB] >= '0' && b[endB] <= '9')
                ++endB;
            const auto numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
            // Leading zeros are dropped, so "007" equals "7", and after that more digits means a
            // larger number: "9" is less than "10". Comparing as text never overflows.
            const auto trimmedA =
                           numberA.substr(std::min(numberA.find_first_not_of('0'), numberA.size())),
                       trimmedB =
                           numberB.substr(std::min(numberB.find_first_not_of('0'), numberB.size()));
            if (trimmedA.size() != trimmedB.size())
                return trimmedA.size() < trimmedB.size();
            if (trimmedA != trimmedB)
                return trimmedA < trimmedB;
            i = endA;
            j = endB;
        } else {
            // Other characters are compared byte by byte.
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // When one side runs out, the side with fewer characters left is less: "1.2" before "1.2.1";
    // equal strings give false.
    return a.size() - i < b.size() - j;
}

} // namespace

TInstalledBase::TInstalledBase(TDateTime now, std::optional<int> sinceDays)
    : now_(now), today_(DayOf(now)), sinceDays_(sinceDays), firstReportDay_(DayOf(now)) {}

std::int32_t TInstalledBase::Intern(const std::string& text) {
    // A new string gets the next index of strings_, so indexes never change once given.
    const auto [at, added] =
        interned_.try_emplace(text, static_cast<std::int32_t>(strings_.size()));
    if (added)
        strings_.push_back(text);
    return at->second;
}

bool TInstalledBase::InWindow(int day) const {
    // With sinceDays 7 and today 100, days 94 to 100 count; later days never do.
    return !sinceDays_ || (day > today_ - *sinceDays_ && day <= today_);
}

void TInstalledBase::Add(const TReportFacts& report) {
    ++reports_;
    // The map holds indexes into installations_, which stay valid as the vector grows.
    const auto [at, added] = byUserId_.try_emplace(report.UserID, installations_.size());
    if (added) {
        installations_.emplace_back();
        installations_.back().UserID = report.UserID;
    }
    TInstallation& installation = installations_[at->second];
    // With `>=`, a report of equal time still takes over the computer; an older one arriving late
    // does not.
    if (report.Time >= installation.Last) {
        installation.Last = report.Time;
        installation.Computer = report.Computer;
    }
    if (!report.Failures.empty() && report.Time >= installation.LastErrorTime) {
        installation.LastErrorTime = report.Time;
        installation.LastError = report.Failures.back();
    }
    for (const TReportModule& module : report.Modules) {
        TSeen seen;
        seen.Time = report.Time;
        // Capped at 999 to fit the 16-bit field.
        seen.Position = static_cast<std::int16_t>(std::min(module.Position, 999));
        seen.HeldBack = module.Outcome == TModuleOutcome::HeldBack;
        if (!module.Name.empty()) {
            seen.Name = Intern(module.Name);
            // Every sighting with a name votes for that name at its position, across all
            // installations.
            ++namesAt_[seen.Position][seen.Name];
        }
        if (!module.Version.empty())
            seen.Version = Intern(module.Version);
        // Negative ids mean absent; a sighting with neither id and not held back is not kept.
        if (seen.Name >= 0 || seen.Version >= 0 || seen.HeldBack)
            installation.Seen.push_back(seen);
    }

    const int day = DayOf(report.Time);
    // Lowered by every report, also those outside the window.
    firstReportDay_ = std::min(firstReportDay_, day);
    if (!InWindow(day))
        return;
    TDayCounts& counts = perDay_[day];
    ++counts.Reports;
    // A report counts once as an update, however many of its modules were updated.
    counts.Updates += std::any_of(report.Modules.begin(), report.Modules.end(), [](const auto& m) {
        return m.Outcome == TModuleOutcome::Updated;
    });
    counts.Failures += !report.Failures.empty();
    // A cause counts once per report.
    std::vector<std::string> causes = report.Failures;
    std::sort(causes.begin(), causes.end());
    causes.erase(std::unique(causes.begin(), causes.end()), causes.end());
    for (const auto& cause : causes)
        ++causes_[cause];
}

// Each module position's name: the latest this installation's reports gave it, else the one most
// reports give that position, else its number.
std::map<int, std::string> TInstalledBase::ModuleNames(const TInstallation& installation) const {
    std::map<int, std::string> names;
    for (const TSeen& seen : installation.Seen) // in time order
        if (seen.Name >= 0)
            names[seen.Position] = strings_[seen.Name];
    for (const TSeen& seen : installation.Seen) {
        if (names.count(seen.Position))
            continue;
        const auto votes = namesAt_.find(seen.Position);
        if (votes == namesAt_.end()) {
            // No report ever named this position: position 0 shows as "#1".
            names[seen.Position] = "#" + std::to_string(seen.Position + 1);
            continue;
        }
        // On a tie max_element keeps the first, the name with the smallest id, which was interned
        // earliest.
        const auto best =
            std::max_element(votes->second.begin(), votes->second.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        names[seen.Position] = strings_[best->first];
    }
    return names;
}

// The installation is taken by value so sorting its sightings leaves the stored one as it is;
// stable_sort keeps Add's order among equal times.
TInstallationRow TInstalledBase::SumUp(TInstallation installation, int firstDay, int days,
                                       TModuleTotals& totals) const {
    auto& seen = installation.Seen;
    std::stable_sort(seen.begin(), seen.end(),
                     [](const TSeen& a, const TSeen& b) { return a.Time < b.Time; });
    const auto names = ModuleNames(installation);
    std::map<std::string, std::int32_t> current; // module -> version
    std::map<std::string, bool> heldBack;        // module -> its last report held it back
    for (const TSeen& s : seen) {
        const std::string& module = names.at(s.Position);
        heldBack[module] = s.HeldBack;
        // Across all installations, a module is placed at the smallest position it was seen at.
        auto& position = totals.Position.try_emplace(module, s.Position).first->second;
        position = std::min<int>(position, s.Position);
        // A sighting without a version still updates held-back and position, but changes no
        // version.
        if (s.Version < 0)
            continue;
        const auto previous = current.find(module);
        if (previous != current.end() && previous->second == s.Version)
            continue;
        // From the day of the report on; what came before the charts counts from their start.
        const int at = std::clamp(static_cast<int>(std::floor(s.Time)) - firstDay, 0, days);
        auto& versions = totals.Changes[module];
        const auto changes = [&](std::int32_t version) -> std::vector<int>& {
            auto& counts = versions[version];
            counts.resize(static_cast<std::size_t>(days) + 1);
            return counts;
        };
        // A change moves the installation from one version to the other on that day: v1 on chart
        // day 3, then v2 on day 5, gives v1 +1 at 3 and -1 at 5, and v2 +1 at 5.
        if (previous != current.end())
            --changes(previous->second)[at];
        ++changes(s.Version)[at];
        current[module] = s.Version;
    }
    TInstallationRow row;
    row.UserID = installation.UserID;
    row.Computer = installation.Computer;
    row.LastReport = installation.Last;
    row.LastError = installation.LastError;
    row.LastErrorTime = installation.LastErrorTime;
    // Silent when the last report is more than kSilentDays before now.
    row.Silent = installation.Last < now_ - kSilentDays;
    // In the installation's module order.
    std::map<std::pair<int, std::string>, std::string> ordered;
    for (const auto& [module, version] : current)
        ordered[{totals.Position[module], module}] = module + " " + strings_[version];
    for (const auto& [position, text] : ordered)
        row.Versions += (row.Versions.empty() ? "" : ", ") + text;
    // Counts installations whose latest sighting of the module was held back.
    for (const auto& [module, held] : heldBack)
        totals.HeldBack[module] += held;
    return row;
}

TDashboardData TInstalledBase::Summarise() const {
    TDashboardData out;
    out.Now = now_;
    out.Reports = reports_;
    out.Skipped = skipped_;
    // With a window, the chart is exactly its days: sinceDays 7 and today 100 give FirstDay 94 and
    // Days 7. Otherwise it starts at the first report day, but never more than kMaxChartDays back.
    out.FirstDay = sinceDays_ ? today_ - *sinceDays_ + 1
                              : std::max(firstReportDay_, today_ - kMaxChartDays + 1);
    out.Days = today_ - out.FirstDay + 1;
    out.PerDay.resize(static_cast<std::size_t>(out.Days));
    // Without a window perDay_ holds every day, so days before the chart are dropped here.
    for (const auto& [day, counts] : perDay_)
        if (day >= out.FirstDay && day <= today_)
            out.PerDay[static_cast<std::size_t>(day - out.FirstDay)] = counts;

    TModuleTotals totals;
    out.Installations.reserve(installations_.size());
    for (const TInstallation& installation : installations_)
        out.Installations.push_back(SumUp(installation, out.FirstDay, out.Days, totals));
    // Most recent report first, ties by UserID.
    std::sort(out.Installations.begin(), out.Installations.end(), [](const auto& a, const auto& b) {
        return a.LastReport != b.LastReport ? a.LastReport > b.LastReport : a.UserID < b.UserID;
    });

    std::vector<std::pair<int, std::string>> modules; // position, name
    for (const auto& [module, position] : totals.Position)
        modules.emplace_back(position, module);
    std::sort(modules.begin(), modules.end());
    for (const auto& [position, module] : modules) {
        TModuleSummary summary;
        summary.Name = module;
        summary.HeldBack = totals.HeldBack[module];
        for (const auto& [version, changes] : totals.Changes[module]) {
            TVersionCount count{strings_[version], {}};
            int running = 0;
            for (int day = 0; day < out.Days; ++day)
                count.PerDay.push_back(running += changes[static_cast<std::size_t>(day)]);
            summary.Versions.push_back(std::move(count));
        }
        std::sort(summary.Versions.begin(), summary.Versions.end(),
                  [](const auto& a, const auto& b) { return VersionLess(a.Version, b.Version); });
        out.Modules.push_back(std::move(summary));
    }

    out.Causes.assign(causes_.begin(), causes_.end());
    // Most frequent cause first, ties by text.
    std::sort(out.Causes.begin(), out.Causes.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
}

} // namespace tsv::server
