#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tsv::server {

struct TServeOptions {
    std::filesystem::path Root;
    std::string Listen = "127.0.0.1:8080"; // ADDR:PORT, "[v6]:PORT"; port 0 picks a free one
    std::optional<std::filesystem::path> Reports;
};

// Serves the files of the tree (GET and HEAD, ranges, keep-alive; no folder listings, nothing
// outside the tree, no hidden files) and stores the reports sent to "/Tessivane/log.php" into
// the reports folder. Prints "listening on http://ADDR:PORT/" to stdout once it accepts, logs
// one line per request to stderr, and returns 0 after SIGINT or SIGTERM.
int Serve(const TServeOptions& options);

} // namespace tsv::server
