/*
 * Builds tree paths by plain concatenation: a sibling of an index or signed file takes a suffix, a
 * module's defaults go under "/Tessivane/<folder>/", and HttpPath puts "/" in front. No separator
 * is checked or added, so ManifestPath("/Tessivane/A/index.tsd") gives
 * "/Tessivane/A/index.tsd.sums".
 */
#include "formats/ServerTree.h"

namespace tsv::tree {

namespace {

std::string Joined(std::string_view a, std::string_view b) {
    std::string out(a);
    out += b;
    return out;
}

} // namespace

std::string ObsoleteListPath(std::string_view indexPath) {
    return Joined(indexPath, kObsoleteListSuffix);
}

std::string ManifestPath(std::string_view indexPath) {
    return Joined(indexPath, kManifestSuffix);
}

std::string SignaturePath(std::string_view signedPath) {
    return Joined(signedPath, kSignatureSuffix);
}

std::string DefaultIndexPath(std::string_view moduleFolder) {
    return Joined(Joined("/Tessivane/", moduleFolder), "/index.tsd");
}

std::string DefaultSourceDirectory(std::string_view moduleFolder) {
    return Joined(Joined("/Tessivane/", moduleFolder), "/files/");
}

std::string HttpPath(std::string_view treePath) {
    return Joined("/", treePath);
}

} // namespace tsv::tree
