/*
 * Renders the dashboard's SVG charts as strings: bar charts of daily series, either stacked or
 * side by side, and small inline bars. All text is escaped for HTML, and series colours come from
 * a palette that cycles. BarChart scales every bar against the highest daily value and draws the
 * axis and the top grid line with their labels. It then adds one rect with a hover tooltip for
 * each positive value, up to three day labels, and a legend.
 */
#include "DashboardCharts.h"

#include <algorithm>
#include <cstdio>

namespace tsv::server {
namespace {

// These fix the viewBox geometry, with a left margin for the value labels, a bottom margin for the
// day labels and a fixed right margin of 8.
constexpr double kWidth = 760, kHeight = 220, kLeft = 44, kBottom = 24, kTop = 8;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Rect(double x, double y, double width, double height, std::string_view colour,
                 const std::string& tooltip) {
    return "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(width) +
           "\" height=\"" + Number(height) + "\" fill=\"" + std::string(colour) + "\"><title>" +
           Html(tooltip) + "</title></rect>";
}

std::string Text(double x, double y, std::string_view anchor, const std::string& text) {
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" +
           std::string(anchor) + "\">" + Html(text) + "</text>";
}

// For each day this takes the sum of the series when stacked, or the largest single value
// otherwise, and series shorter than days count as 0. For the series {3,1} and {2,5}, stacked
// gives 6 and side by side gives 5.
int Highest(const std::vector<TSeries>& series, std::size_t days, bool stacked) {
    int highest = 0;
    for (std::size_t day = 0; day < days; ++day) {
        int total = 0;
        for (const auto& s : series) {
            const int value = day < s.Values.size() ? s.Values[day] : 0;
            total = stacked ? total + value : std::max(total, value);
        }
        highest = std::max(highest, total);
    }
    return highest;
}

std::string Legend(const std::vector<TSeries>& series) {
    std::string out = "<p class=\"legend\">";
    for (const auto& s : series)
        out += "<span><i style=\"background:" + s.Colour + "\"></i>" + Html(s.Label) + "</span>";
    return out + "</p>";
}

} // namespace

// Escapes the five characters that matter in HTML text and in quoted attributes; every other byte,
// UTF-8 included, passes through unchanged.
std::string Html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The palette wraps after eight colours, so series 8 shares the colour of series 0.
std::string Colour(std::size_t n) {
    static constexpr const char* kPalette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759",
                                               "#76b7b2", "#edc948", "#b07aa1", "#9c755f"};
    return kPalette[n % (sizeof kPalette / sizeof kPalette[0])];
}

std::string BarChart(const std::vector<TSeries>& series, const std::vector<std::string>& dayLabels,
                     bool stacked, std::string_view title) {
    // At least one day slot and a highest value of at least 1 keep the divisions below from
    // dividing by zero when there are no labels or every value is 0.
    const std::size_t days = std::max<std::size_t>(dayLabels.size(), 1);
    const int highest = std::max(Highest(series, days, stacked), 1);
    const double plotWidth = kWidth - kLeft - 8, plotHeight = kHeight - kBottom - kTop;
    const double slot = plotWidth / static_cast<double>(days);
    // Slots of 4 units or less get no gap, so that bars stay visible when there are many days;
    // with 30 days the slot is 708/30 = 23.6 and the gap is 3.54.
    const double gap = slot > 4 ? slot * 0.15 : 0;
    const double barWidth =
        (slot - gap) / (stacked || series.empty() ? 1.0 : static_cast<double>(series.size()));
    // SVG y grows downwards, so 0 maps to kTop + plotHeight = 196 and highest maps to kTop = 8.
    const auto y = [&](double value) { return kTop + plotHeight * (1 - value / highest); };

    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Number(kWidth) + " " +
                      Number(kHeight) + "\" role=\"img\" aria-label=\"" + Html(title) + "\">";
    svg += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(y(0)) + "\" x2=\"" +
           Number(kWidth - 8) + "\" y2=\"" + Number(y(0)) + "\" class=\"axis\"/>";
    svg += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(y(highest)) + "\" x2=\"" +
           Number(kWidth - 8) + "\" y2=\"" + Number(y(highest)) + "\" class=\"grid\"/>";
    svg += Text(kLeft - 6, y(highest) + 4, "end", std::to_string(highest));
    svg += Text(kLeft - 6, y(0) + 4, "end", "0");
    for (std::size_t day = 0; day < days; ++day) {
        const std::string& label = day < dayLabels.size() ? dayLabels[day] : std::string();
        double base = 0;
        for (std::size_t i = 0; i < series.size(); ++i) {
            const int value = day < series[i].Values.size() ? series[i].Values[day] : 0;
            // Zero and negative values draw nothing, and in a stacked bar they leave base where it
            // was.
            if (value <= 0)
                continue;
            const double x = kLeft + slot * static_cast<double>(day) + gap / 2 +
                             (stacked ? 0 : barWidth * static_cast<double>(i));
            // Stacked bars sit on the running base, while side-by-side bars each start at 0 and
            // are shifted sideways by their series index.
            const double top = stacked ? base + value : value;
            svg += Rect(x, y(top), barWidth, y(stacked ? base : 0) - y(top), series[i].Colour,
                        label + " · " + series[i].Label + ": " + std::to_string(value));
            if (stacked)
                base = top;
        }
    }
    // Day labels go at the first, middle and last slot, and repeated marks are dropped: with 2
    // days the marks are 0, 0, 1, so the middle one is skipped.
    const std::size_t marks[] = {0, (days - 1) / 2, days - 1};
    for (std::size_t m = 0; m < 3; ++m) {
        if (m > 0 && marks[m] == marks[m - 1])
            continue;
        const double x = kLeft + slot * (static_cast<double>(marks[m]) + 0.5);
        const char* anchor = m == 0 ? "start" : m == 2 ? "end" : "middle";
        // The first label is anchored at the plot's left edge, the last at the right edge, and the
        // middle one is centred on its slot.
        svg += Text(m == 0   ? kLeft
                    : m == 2 ? kWidth - 8
                             : x,
                    kHeight - 6, anchor,
                    marks[m] < dayLabels.size() ? dayLabels[marks[m]] : std::string());
    }
    return svg + "</svg>" + Legend(series);
}

std::string InlineBar(int value, int max, std::string_view colour) {
    // The width is value/max of 160 units but never less than 1, so a zero value still shows a
    // sliver.
    const double width = max > 0 ? 160.0 * value / max : 0;
    return "<svg class=\"bar\" width=\"160\" height=\"12\" aria-hidden=\"true\"><rect width=\"" +
           Number(std::max(width, 1.0)) + "\" height=\"12\" fill=\"" + std::string(colour) +
           "\"/></svg>";
}

} // namespace tsv::server
