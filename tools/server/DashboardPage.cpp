/*
 * Builds the dashboard as one HTML string. DashboardPage chooses the labels, writes the head with
 * the inline style, and then has a TPage append the summary, one section per module, the per-day
 * chart, the failure causes and the installation tables, ending with the inline script. TPage
 * holds references to the data and the labels and one growing output string. Each section method
 * only appends, so the order of the calls is the order on the page. Texts from the data and the
 * labels go through Html, and numbers through to_string.
 */
#include "DashboardPage.h"

#include "DashboardCharts.h"
#include "DashboardLabels.h"

#include <algorithm>
#include <cmath>

namespace tsv::server {
namespace {

constexpr const char* kStyle = R"(
body{font:14px/1.45 system-ui,"DejaVu Sans",sans-serif;margin:24px;color:#222;max-width:1100px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;margin:28px 0 8px;border-bottom:1px solid #ddd}
h3{font-size:15px;margin:16px 0 6px}
.summary span{display:inline-block;margin-right:22px}.summary b{font-size:18px}
svg.chart{width:100%;max-width:760px;height:auto;display:block}
svg text{font-size:11px;fill:#555}.axis{stroke:#999}.grid{stroke:#ddd;stroke-dasharray:3 3}
.legend span{margin-right:16px;white-space:nowrap}
.legend i{display:inline-block;width:10px;height:10px;margin-right:5px;vertical-align:-1px}
table{border-collapse:collapse;margin:6px 0}th,td{padding:3px 10px;text-align:left;
vertical-align:top;border-bottom:1px solid #eee}td.n{text-align:right}
table.sortable th{cursor:pointer;user-select:none;white-space:nowrap}
th[aria-sort=ascending]::after{content:" ▲"}th[aria-sort=descending]::after{content:" ▼"}
tr.silent td{color:#999}.installations td:nth-child(-n+3){white-space:nowrap}input{font:inherit;padding:4px 8px;width:280px;margin:4px 0}
)";

// Sorts a table by the header clicked (or chosen with Enter), numbers as numbers, and filters the
// table of installations by the text typed.
constexpr const char* kScript = R"(
document.querySelectorAll('table.sortable').forEach(function (table) {
  var heads = table.tHead.rows[0].cells;
  Array.prototype.forEach.call(heads, function (th, column) {
    th.tabIndex = 0;
    function sort() {
      var up = th.getAttribute('aria-sort') !== 'ascending';
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute('aria-sort'); });
      th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
      var body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);
      function key(row) { var c = row.cells[column]; return c.dataset.key || c.textContent; }
      rows.sort(function (a, b) {
        return (up ? 1 : -1) * key(a).localeCompare(key(b), undefined, {numeric: true});
      });
      rows.forEach(function (row) { body.appendChild(row); });
    }
    th.addEventListener('click', sort);
    th.addEventListener('keydown', function (e) { if (e.key === 'Enter') sort(); });
  });
});
var filter = document.getElementById('filter');
filter.addEventListener('input', function () {
  var text = filter.value.toLowerCase();
  Array.prototype.forEach.call(document.getElementById('installations').tBodies[0].rows,
    function (row) { row.hidden = text !== '' && row.textContent.toLowerCase().indexOf(text) < 0; });
});
)";

// Both references must outlive the TPage, which lives only inside one DashboardPage call; `out` is
// the page being built.
struct TPage {
    const TDashboardData& data;
    const TDashboardLabels& l;
    std::string out;

    // For example, the Polish labels with withTime give the pattern "dd-mm-yyyy hh:nn".
    std::string Date(TDateTime time, bool withTime = false) const {
        return FormatDateTime(std::string(l.DateFormat) + (withTime ? " hh:nn" : ""), time);
    }
    // A fixed, zero-padded, language-independent form. Row writes it as the data-key that the
    // script sorts on, so dates sort by time even when shown as dd-mm-yyyy.
    std::string When(TDateTime time) const { return FormatDateTime("yyyy-mm-dd hh:nn:ss", time); }

    // One label per day, for FirstDay + 0 up to FirstDay + Days - 1. The max clamps a zero or
    // negative Days, so it never reserves a huge size_t, and the loop then yields an empty vector.
    std::vector<std::string> DayLabels() const {
        std::vector<std::string> labels;
        labels.reserve(static_cast<std::size_t>(std::max(data.Days, 0)));
        for (int day = 0; day < data.Days; ++day)
            labels.push_back(Date(data.FirstDay + day));
        return labels;
    }

    // The silent count comes from the rows' own flag. Reports and Skipped are std::int64_t, so the
    // figures are held as such pairs and written the same way.
    void Summary() {
        const auto silent = std::count_if(data.Installations.begin(), data.Installations.end(),
                                          [](const auto& row) { return row.Silent; });
        out += "<h1>" + Html(l.Title) + "</h1><p>" + Html(l.Generated) + " " +
               Html(Date(data.Now, true)) + "</p><p class=\"summary\">";
        const std::pair<std::string_view, std::int64_t> figures[] = {
            {l.Reports, data.Reports},
            {l.Skipped, data.Skipped},
            {l.Installations, static_cast<std::int64_t>(data.Installations.size())},
            {l.Silent, silent}};
        for (const auto& [label, value] : figures)
            out += "<span>" + Html(label) + ": <b>" + std::to_string(value) + "</b></span>";
        out += "</p>";
    }

    // One series per version, coloured by its index and stacked. The table lists the versions in
    // reverse of module.Versions. Its total is the sum of each version's last day, and an empty
    // PerDay counts as 0.
    void Module(const TModuleSummary& module) {
        out += "<h2>" + Html(l.Module) + " " + Html(module.Name) + "</h2>";
        std::vector<TSeries> series;
        for (std::size_t i = 0; i < module.Versions.size(); ++i)
            series.push_back({module.Versions[i].Version, module.Versions[i].PerDay, Colour(i)});
        out +=
            "<h3>" + Html(l.ByVersion) + "</h3>" + BarChart(series, DayLabels(), true, l.ByVersion);
        int total = 0;
        for (const auto& v : module.Versions)
            total += v.PerDay.empty() ? 0 : v.PerDay.back();
        out += "<table><thead><tr><th>" + Html(l.Version) + "</th><th>" + Html(l.Count) +
               "</th><th>" + Html(l.Share) + "</th><th>" + Html(l.DayChange) +
               "</th></tr></thead><tbody>";
        for (auto v = module.Versions.rbegin(); v != module.Versions.rend(); ++v) {
            const int now = v->PerDay.empty() ? 0 : v->PerDay.back();
            // With one day only, `before` is 0, so the change equals the current count.
            const int before = v->PerDay.size() > 1 ? v->PerDay[v->PerDay.size() - 2] : 0;
            // Only a positive change gets a "+"; to_string already writes the "-". For example, 12
            // now against 9 before gives "+3". Share is rounded: 3 of 7 gives lround(42.86) = 43
            // %. Rounded shares need not sum to 100, and a total of 0 gives 0 %.
            const int change = now - before;
            out += "<tr><td>" + Html(v->Version) + "</td><td class=\"n\">" + std::to_string(now) +
                   "</td><td class=\"n\">" +
                   std::to_string(total ? static_cast<int>(std::lround(100.0 * now / total)) : 0) +
                   " %</td><td class=\"n\">" + (change > 0 ? "+" : "") + std::to_string(change) +
                   "</td></tr>";
        }
        out += "</tbody></table>";
        // The held-back line appears only when the count is positive.
        if (module.HeldBack > 0)
            out +=
                "<p>" + Html(l.HeldBack) + ": <b>" + std::to_string(module.HeldBack) + "</b></p>";
    }

    // Two series side by side. Failures use palette colour 3, the same colour Causes uses for its
    // inline bars.
    void PerDay() {
        TSeries updates{std::string(l.Updates), {}, Colour(2)};
        TSeries failures{std::string(l.Failures), {}, Colour(3)};
        for (const auto& day : data.PerDay) {
            updates.Values.push_back(day.Updates);
            failures.Values.push_back(day.Failures);
        }
        out += "<h2>" + Html(l.PerDay) + "</h2>" +
               BarChart({updates, failures}, DayLabels(), false, l.PerDay);
    }

    // With no causes, only the no-failures sentence follows the heading. Otherwise every inline
    // bar is scaled against the count of the first entry, `most`. The third column has an empty
    // header.
    void Causes() {
        out += "<h2>" + Html(l.Causes) + "</h2>";
        if (data.Causes.empty()) {
            out += "<p>" + Html(l.NoFailures) + "</p>";
            return;
        }
        out += "<table class=\"sortable\"><thead><tr><th>" + Html(l.Cause) + "</th><th>" +
               Html(l.CauseReports) + "</th><th></th></tr></thead><tbody>";
        const int most = data.Causes.front().second;
        for (const auto& [cause, count] : data.Causes)
            out += "<tr><td>" + Html(cause) + "</td><td class=\"n\">" + std::to_string(count) +
                   "</td><td>" + InlineBar(count, most, Colour(3)) + "</td></tr>";
        out += "</tbody></table>";
    }

    // `full` adds the versions and last-error columns. The silent class applies only in the full
    // table, since in the silent table every row would be greyed. An empty LastError leaves its
    // cell empty; otherwise the cell reads "date: error".
    std::string Row(const TInstallationRow& row, bool full) const {
        std::string tr = std::string(row.Silent && full ? "<tr class=\"silent\">" : "<tr>") +
                         "<td>" + Html(row.UserID) + "</td><td>" + Html(row.Computer) +
                         "</td><td data-key=\"" + When(row.LastReport) + "\">" +
                         Html(Date(row.LastReport, true)) + "</td>";
        if (full)
            tr += "<td>" + Html(row.Versions) + "</td><td>" +
                  (row.LastError.empty()
                       ? std::string()
                       : Html(Date(row.LastErrorTime, true)) + ": " + Html(row.LastError)) +
                  "</td>";
        return tr + "</tr>";
    }

    // Must give the same columns as Row with the same `full`, or the headers and cells fall out of
    // line.
    std::string Head(bool full) const {
        std::string head = "<thead><tr><th>" + Html(l.UserID) + "</th><th>" + Html(l.Computer) +
                           "</th><th>" + Html(l.LastReport) + "</th>";
        if (full)
            head += "<th>" + Html(l.Versions) + "</th><th>" + Html(l.LastError) + "</th>";
        return head + "</tr></thead>";
    }

    // The silent table shows those rows in reverse of data.Installations, and the full table in
    // data order. The heading carries the count, e.g. "(0)", followed by the no-data text.
    void Installations() {
        std::vector<const TInstallationRow*> silent;
        for (const auto& row : data.Installations)
            if (row.Silent)
                silent.push_back(&row);
        out += "<h2>" + Html(l.SilentTitle) + " (" + std::to_string(silent.size()) + ")</h2>";
        if (silent.empty()) {
            out += "<p>" + Html(l.NoData) + "</p>";
        } else {
            out += "<table class=\"sortable installations\">" + Head(false) + "<tbody>";
            std::for_each(silent.rbegin(), silent.rend(),
                          [&](const TInstallationRow* row) { out += Row(*row, false); });
            out += "</tbody></table>";
        }
        // The script looks up id "filter" and id "installations" unconditionally, so both are
        // written even when there are no installations.
        out += "<h2>" + Html(l.TableTitle) + "</h2><input id=\"filter\" type=\"search\" " +
               "placeholder=\"" + Html(l.Filter) + "\" aria-label=\"" + Html(l.Filter) + "\">" +
               "<table id=\"installations\" class=\"sortable installations\">" + Head(true) +
               "<tbody>";
        for (const auto& row : data.Installations)
            out += Row(row, true);
        out += "</tbody></table>";
    }
};

} // namespace

// Without modules, a no-data line replaces the module sections, but the per-day chart, causes and
// installation tables are still written.
std::string DashboardPage(const TDashboardData& data, TDashboardLanguage language) {
    const TDashboardLabels& labels =
        language == TDashboardLanguage::English ? kEnglishLabels : kPolishLabels;
    TPage page{data, labels, {}};
    page.out = "<!DOCTYPE html><html lang=\"" + std::string(labels.Lang) +
               "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
               "content=\"width=device-width\"><title>" +
               Html(labels.Title) + "</title><style>" + kStyle + "</style></head><body>";
    page.Summary();
    if (data.Modules.empty())
        page.out += "<p>" + Html(labels.NoData) + "</p>";
    for (const auto& module : data.Modules)
        page.Module(module);
    page.PerDay();
    page.Causes();
    page.Installations();
    // The script goes last in the body because it queries the tables and the filter input as soon
    // as it runs.
    page.out += std::string("<script>") + kScript + "</script></body></html>\n";
    return page.out;
}

} // namespace tsv::server
