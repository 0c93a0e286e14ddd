// tessivane-server: publishes update trees for the Tessivane updater and serves them.
#include "Dashboard.h"
#include "Keys.h"
#include "Prune.h"
#include "Publish.h"
#include "PublishUpdater.h"
#include "Resign.h"
#include "Rollout.h"
#include "Serve.h"
#include "ToolError.h"

#include <CLI/CLI.hpp>
#include <iostream>

using namespace tsv::server;

namespace {

int Run(int argc, char** argv) {
    CLI::App app{"tessivane-server: publish and serve update trees for the Tessivane updater"};
    app.require_subcommand(1);
    app.set_version_flag("--version", TESSIVANE_FILE_VERSION);

    TPublishOptions pub;
    std::string pack = "auto", encoding = "cp1250";
    std::string indexPath, sourceDir, program;
    auto* publish = app.add_subcommand("publish", "Publish one module's release into the tree");
    publish->add_option("--root", pub.Root, "Folder of the update tree")->required();
    publish->add_option("--module", pub.Module, "Module name (as in the configuration)")
        ->required();
    publish->add_option("--version", pub.Version, "Version text written into the index")
        ->required();
    publish->add_option("--from", pub.From, "Folder holding the release's files")->required();
    auto* indexOpt = publish->add_option("--index-path", indexPath,
                                         "Server path of the index (default: kept, else "
                                         "/Tessivane/<module>/index.tsd)");
    auto* sourceOpt = publish->add_option("--source-dir", sourceDir,
                                          "Server folder of the files (default: kept, else "
                                          "/Tessivane/<module>/files/)");
    auto* programOpt = publish->add_option(
        "--program", program, "The module's program, relative to its installation folder");
    publish->add_option("--pack", pack, "auto: pack when it saves at least 10 %")
        ->check(CLI::IsMember({"auto", "all", "none"}));
    publish->add_option("--encoding", encoding, "Encoding of the index and lists")
        ->check(CLI::IsMember({"cp1250", "utf-8"}));
    std::string publishKey;
    auto* publishKeyOpt = publish->add_option(
        "--secret-key", publishKey,
        "Unencrypted minisign secret key: sign the release's manifest and the modules list");
    publish
        ->add_option("--expires-days", pub.ExpiresDays,
                     "Days the release's signature stays valid (0: expired at once)")
        ->capture_default_str()
        ->check(CLI::Range(0, kMaxExpiresDays));
    publish
        ->add_option("--rollout", pub.Rollout,
                     "Percent of the installations the release is for at first (with "
                     "--secret-key); widen it later with rollout")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));

    std::uint64_t deltaMin = kDefaultDeltaMin;
    bool noDelta = false;
    auto* deltaMinOpt =
        publish
            ->add_option("--delta-min", deltaMin,
                         "Files of at least this many bytes get a chunk list for block-level "
                         "updates")
            ->capture_default_str();
    publish->add_flag("--no-delta", noDelta, "No chunk lists: every file travels whole")
        ->excludes(deltaMinOpt);

    TPruneOptions pruneOpts;
    auto* prune =
        app.add_subcommand("prune", "Remove chunks that no release of the tree refers to any more");
    prune->add_option("--root", pruneOpts.Root, "Folder of the update tree")->required();
    prune
        ->add_option("--grace-hours", pruneOpts.GraceHours,
                     "Hours the newest release must have been live (installations may still "
                     "fetch what the release before it named)")
        ->required()
        ->check(CLI::NonNegativeNumber);
    prune->add_flag("--dry-run", pruneOpts.DryRun, "Only list what would be removed");

    TUpdaterOptions upd;
    auto* publishUpdater =
        app.add_subcommand("publish-updater", "Publish a new version of the updater itself");
    publishUpdater->add_option("--root", upd.Root, "Folder of the update tree")->required();
    publishUpdater->add_option("--version", upd.Version, "Updater version, e.g. 1.85")->required();
    publishUpdater->add_option("--binary", upd.Binary, "The new Tessivane executable")->required();
    publishUpdater->add_option("--secret-key", upd.SecretKey, "Unencrypted minisign secret key")
        ->required();
    publishUpdater->add_flag("--log-all", upd.LogAll, "Ask the updaters for every report");

    std::string secretKey, publicKey;
    auto* keygen = app.add_subcommand("keygen", "Make a minisign key pair");
    keygen->add_option("--secret-key", secretKey, "Secret key file to create (0600)")->required();
    keygen->add_option("--public-key", publicKey, "Public key file to create")->required();

    std::string signTarget, trustedComment;
    auto* sign = app.add_subcommand("sign", "Sign a file into FILE.minisig");
    sign->add_option("file", signTarget, "File to sign")->required();
    sign->add_option("--secret-key", secretKey, "Unencrypted minisign secret key")->required();
    auto* commentOpt =
        sign->add_option("--trusted-comment", trustedComment, "One-line signed comment");

    TResignOptions resignOpts;
    std::string resignModule;
    auto* resign = app.add_subcommand(
        "resign", "Renew the expiry of the signed releases in a tree without republishing them");
    resign->add_option("--root", resignOpts.Root, "Folder of the update tree")->required();
    resign->add_option("--secret-key", resignOpts.SecretKey, "Unencrypted minisign secret key")
        ->required();
    resign
        ->add_option("--expires-days", resignOpts.ExpiresDays,
                     "Days the renewed signatures stay valid (0: expired at once)")
        ->capture_default_str()
        ->check(CLI::Range(0, kMaxExpiresDays));
    auto* resignModuleOpt =
        resign->add_option("--module", resignModule, "Only this module (default: every one)");

    TRolloutOptions rolloutOpts;
    auto* rollout = app.add_subcommand(
        "rollout", "Widen, narrow or halt the share of the installations a signed release is for");
    rollout->add_option("--root", rolloutOpts.Root, "Folder of the update tree")->required();
    rollout->add_option("--module", rolloutOpts.Module, "Module name")->required();
    rollout
        ->add_option("--percent", rolloutOpts.Percent,
                     "Percent of the installations (0: halt it for those that have not taken it)")
        ->required()
        ->check(CLI::Range(0, 100));
    rollout->add_option("--secret-key", rolloutOpts.SecretKey, "Unencrypted minisign secret key")
        ->required();

    TDashboardOptions dash;
    std::string language = "pl";
    int sinceDays = 0;
    auto* dashboard = app.add_subcommand(
        "dashboard", "Write one HTML page about the installed base from the stored reports");
    dashboard
        ->add_option("--reports", dash.Reports,
                     "Folder of stored reports (serve's --reports, log.php's, the FTP folder); "
                     "may be given again")
        ->required();
    dashboard->add_option("--out", dash.Out, "The HTML page to write")->required();
    auto* sinceOpt =
        dashboard
            ->add_option("--since", sinceDays,
                         "Days the charts and the failures cover (default: from the first report)")
            ->check(CLI::Range(1, 3660));
    dashboard->add_option("--lang", language, "Language of the page")
        ->capture_default_str()
        ->check(CLI::IsMember({"pl", "en"}));

    TServeOptions srv;
    std::string listen = "127.0.0.1:8080", bind;
    int port = -1;
    auto* serve = app.add_subcommand("serve", "Serve the tree over HTTP and receive reports");
    serve->add_option("--root", srv.Root, "Folder of the update tree")->required();
    auto* listenOpt = serve->add_option("--listen", listen, "ADDR:PORT (port 0: any free port)")
                          ->capture_default_str();
    serve->add_option("--bind", bind, "Address (instead of --listen)")->excludes(listenOpt);
    serve->add_option("--port", port, "Port (instead of --listen)")
        ->excludes(listenOpt)
        ->check(CLI::Range(0, 65535));
    serve->add_option("--reports", srv.Reports, "Folder for received reports");
    std::uint64_t reportsMaxMb = srv.ReportLimits.MaxBytes >> 20;
    serve
        ->add_option("--reports-max-mb", reportsMaxMb,
                     "Space the reports may take; beyond it new reports are refused (507)")
        ->capture_default_str();
    serve
        ->add_option("--reports-per-minute", srv.ReportLimits.PerMinute,
                     "Reports one address may send a minute (0: no limit)")
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsageError;
    }

    try {
        if (*publish) {
            if (*indexOpt)
                pub.IndexPath = indexPath;
            if (*sourceOpt)
                pub.SourceDir = sourceDir;
            if (*programOpt)
                pub.Program = program;
            pub.Pack = pack == "all"    ? TPackMode::All
                       : pack == "none" ? TPackMode::None
                                        : TPackMode::Auto;
            pub.Encoding = encoding == "utf-8" ? TListEncoding::Utf8 : TListEncoding::Cp1250;
            if (*publishKeyOpt)
                pub.SecretKey = publishKey;
            pub.DeltaMin = noDelta ? std::nullopt : std::optional(deltaMin);
            const auto s = Publish(pub, std::cout);
            std::cout << "published " << pub.Module << " " << pub.Version << ": " << s.Files
                      << " files (" << s.Packed << " packed), " << s.Obsolete << " obsolete";
            if (s.Delta > 0)
                std::cout << ", " << s.Delta << " with chunk lists (" << s.NewChunks
                          << " new chunks, " << s.ChunkBytes << " bytes)";
            std::cout << (s.Expires ? ", signed" : "")
                      << (pub.Rollout < 100
                              ? ", for " + std::to_string(pub.Rollout) + "% of the installations"
                              : "")
                      << "\n";
        } else if (*prune) {
            const auto s = Prune(pruneOpts, std::cout);
            if (!s.Waited)
                std::cout << (pruneOpts.DryRun ? "would remove " : "removed ") << s.Removed
                          << " files (" << s.RemovedBytes << " bytes), kept " << s.Kept
                          << " chunks\n";
        } else if (*resign) {
            if (*resignModuleOpt)
                resignOpts.Module = resignModule;
            const auto s = Resign(resignOpts, std::cout);
            std::cout << "renewed " << s.Renewed << " releases"
                      << (s.Unsigned ? ", " + std::to_string(s.Unsigned) + " unsigned" : "")
                      << "\n";
        } else if (*dashboard) {
            if (*sinceOpt)
                dash.SinceDays = sinceDays;
            dash.Language =
                language == "en" ? TDashboardLanguage::English : TDashboardLanguage::Polish;
            const auto s = Dashboard(dash, std::cerr);
            std::cout << "wrote " << dash.Out.string() << ": " << s.Reports << " reports, "
                      << s.Installations << " installations, " << s.Skipped << " files skipped\n";
        } else if (*rollout) {
            Rollout(rolloutOpts, std::cout);
        } else if (*publishUpdater) {
            PublishUpdater(upd, std::cout);
        } else if (*keygen) {
            Keygen(secretKey, publicKey, std::cout);
        } else if (*sign) {
            std::optional<std::string> comment;
            if (*commentOpt)
                comment = trustedComment;
            std::cout << "wrote "
                      << SignFile(signTarget, LoadSecretKey(secretKey), comment).string() << "\n";
        } else if (*serve) {
            if (!bind.empty() || port >= 0)
                listen = (bind.empty() ? std::string("127.0.0.1") : bind) + ":" +
                         std::to_string(port < 0 ? 8080 : port);
            srv.Listen = listen;
            if (reportsMaxMb > (std::uint64_t{1} << 40))
                throw TUsageError("--reports-max-mb is too large");
            srv.ReportLimits.MaxBytes = reportsMaxMb << 20;
            return Serve(srv);
        }
    } catch (const TUsageError& e) {
        std::cerr << "tessivane-server: " << e.what()
                  << "\nRun with --help for more information.\n";
        return kExitUsageError;
    } catch (const std::exception& e) {
        std::cerr << "tessivane-server: error: " << e.what() << "\n";
        return kExitRuntimeError;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Setting up the command line can fail too; nothing may escape as a crash.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "tessivane-server: error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "tessivane-server: error: unexpected failure\n";
    }
    return kExitRuntimeError;
}
