#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace tsv::server {

struct TUpdaterOptions {
    std::filesystem::path Root;
    std::string Version; // a decimal number with "." (1.85)
    std::filesystem::path Binary;
    std::filesystem::path SecretKey;
    bool LogAll = false;
};

// Writes "Tessivane/Tessivane.zip" (the binary as "_Tessivane", mode 0755), its signature
// "Tessivane/Tessivane.zip.minisig" with the trusted comment "version=" + version, and
// "Tessivane/Update.ver", in that order, so a client that reads the new version finds the new
// archive and signature in place.
void PublishUpdater(const TUpdaterOptions& options, std::ostream& progress);

} // namespace tsv::server
