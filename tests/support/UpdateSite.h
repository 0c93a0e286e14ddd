#pragma once

#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tsv::test {

// One installation of the real updater beside an update tree that the maker's tool publishes:
// release folders, the tree, the installed updater with its configuration, its temporary folder
// and its registry store, all under one temporary folder.
class UpdateSite {
public:
    UpdateSite();

    const TempFolder& Folder() const { return folder_; }
    std::filesystem::path Tree() const { return folder_.Path() / "tree"; }
    std::filesystem::path App() const { return folder_.Path() / "app"; }
    std::filesystem::path Temp() const { return folder_.Path() / "tmp"; }
    // Where a module is installed: app/<module>.
    std::filesystem::path ModuleDir(const std::string& module) const { return App() / module; }

    // Writes a release file (relative path) with a fixed last-write time.
    void ReleaseFile(const std::string& module, const std::string& relative,
                     const std::string& content, std::time_t mtime = 1700000000) const;
    // Writes the installed copy of a release file under ModuleDir() with the release's time:
    // nothing to fetch for it.
    void InstallAsReleased(const std::string& module, const std::string& relative,
                           const std::string& content, std::time_t mtime = 1700000000) const;
    // Publishes the module's release folder into the tree with tessivane-server; extra
    // arguments follow ("--pack", "all", ...).
    void Publish(const std::string& module, const std::string& version,
                 const std::vector<std::string>& extra = {}) const;

    // Runs tessivane-server with `args` (the test fails when it does) and returns its output.
    std::string Tool(const std::vector<std::string>& args) const;
    // A key pair made with the maker's tool under keys/; returns the public key's base64 line.
    std::string Keygen(const std::string& name) const;
    // The secret key file of Keygen(name), for "--secret-key".
    std::string SecretKey(const std::string& name) const;

    // Writes Tessivane.ini: the [Main] keys given, then one section per module, installed
    // under ModuleDir() and selected.
    void Configure(const std::string& mainKeys, const std::vector<std::string>& modules) const;

    // Runs the installed updater with the words, without a display, with TEMP, TZ and the
    // registry store set (and then Env).
    ProcessResult Run(const std::vector<std::string>& words = {"task"}) const;
    // The installed updater's command line and the options Run() uses.
    std::vector<std::string> Command(const std::vector<std::string>& words) const;
    ProcessOptions RunOptions() const;

    // Variables to set (a value) or remove (nullopt) for the runs, over the ones above.
    std::map<std::string, std::optional<std::string>> Env;

    std::string Log() const;

private:
    TempFolder folder_;
};

} // namespace tsv::test
