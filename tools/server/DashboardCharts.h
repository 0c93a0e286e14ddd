#pragma once

#include <string>
#include <string_view>
#include <vector>

// Inline SVG charts for the dashboard page.
namespace tsv::server {

// Text for HTML and SVG: & < > " ' as entities. The reports come from anyone who can reach the
// receiver, so nothing of them reaches the page unescaped.
std::string Html(std::string_view text);

struct TSeries {
    std::string Label;
    std::vector<int> Values; // one a day
    std::string Colour;      // "#rrggbb"
};

// One bar a day; the series stacked (parts of one whole) or side by side. `dayLabels` names each
// day (the first, middle and last are written under the axis; every bar's tooltip has its own).
std::string BarChart(const std::vector<TSeries>& series, const std::vector<std::string>& dayLabels,
                     bool stacked, std::string_view title);

// A small bar for a table cell: `value` of `max`.
std::string InlineBar(int value, int max, std::string_view colour);

// The n-th colour of the charts' palette.
std::string Colour(std::size_t n);

} // namespace tsv::server
