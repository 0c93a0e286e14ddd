#pragma once

#include <string>
#include <string_view>

// Where things lie in an update tree, for the maker's tool that publishes and serves it and for
// the updater that reads it. A tree path has "/" separators and no leading "/": over HTTP it
// follows the host with one (HttpPath), over FTP it is taken relative to the login folder.
namespace tsv::tree {

// The updater's own release: its version file, its archive and the archive's signature.
inline constexpr std::string_view kUpdateVer = "Tessivane/Update.ver";
inline constexpr std::string_view kUpdaterArchive = "Tessivane/Tessivane.zip";
inline constexpr std::string_view kUpdaterArchiveSignature = "Tessivane/Tessivane.zip.minisig";

// The modules list and its signature.
inline constexpr std::string_view kModulesList = "Tessivane/ModulesList.tsm";
inline constexpr std::string_view kModulesListSignature = "Tessivane/ModulesList.tsm.minisig";

// Reports: the receiver script on the log server (HTTP) and the folder they are uploaded into
// over FTP.
inline constexpr std::string_view kReportReceiver = "Tessivane/log.php";
inline constexpr std::string_view kReportUploadFolder = "Tessivane/Users/Vantora/";

// What lies beside a module's index (a server path as the modules list gives it): the
// obsolete-file list, the signed manifest and, beside any signed file, its signature.
inline constexpr std::string_view kObsoleteListSuffix = "-del";
inline constexpr std::string_view kManifestSuffix = ".sums";
inline constexpr std::string_view kSignatureSuffix = ".minisig";

std::string ObsoleteListPath(std::string_view indexPath);
std::string ManifestPath(std::string_view indexPath);
std::string SignaturePath(std::string_view signedPath);

// Where a module's index and files go unless the maker names other places: "/Tessivane/<folder>/
// index.tsd" and "/Tessivane/<folder>/files/" (server paths, as the modules list gives them).
std::string DefaultIndexPath(std::string_view moduleFolder);
std::string DefaultSourceDirectory(std::string_view moduleFolder);

// A tree path as an HTTP request names it: "/" in front.
std::string HttpPath(std::string_view treePath);

} // namespace tsv::tree
