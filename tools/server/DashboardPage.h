#pragma once

#include "InstalledBase.h"

#include <string>

// The dashboard as one HTML page that needs nothing else: its style, its charts (SVG) and the few
// lines of script that sort and filter the table of installations are all inside it, and it
// names no address to load anything from.
namespace tsv::server {

enum class TDashboardLanguage { Polish, English };

std::string DashboardPage(const TDashboardData& data, TDashboardLanguage language);

} // namespace tsv::server
