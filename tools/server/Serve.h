#pragma once

#include "HttpServer.h"
#include "ReportStore.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tsv::server {

struct TServeOptions {
    std::filesystem::path Root;
    std::string Listen = "127.0.0.1:8080"; // ADDR:PORT, "[v6]:PORT"; port 0 picks a free one
    std::optional<std::filesystem::path> Reports;
    TReportLimits ReportLimits;
    THttpLimits Limits;
};

// Serves the files of the tree (GET and HEAD, one range, keep-alive; no folder listings, nothing
// outside the tree, none of the tool's working files) and stores the reports sent to
// "/Tessivane/log.php" into the reports folder within its limits. Prints "listening on
// http://ADDR:PORT/" to stdout once it accepts, logs one line per request to stderr, and returns
// 0 after SIGINT or SIGTERM (replies under way get a short grace).
int Serve(const TServeOptions& options);

} // namespace tsv::server
