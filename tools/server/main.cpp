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
#include <functional>
#include <iostream>
#include <memory>

using namespace tsv::server;

namespace {

// A subcommand as the parser knows it and what it does once its options are read: the exit code.
// The options live in the action, which the parser fills in through the pointers it was given.
struct TSubcommand {
    // The parsed subcommand, tested after parsing to see whether it was chosen.
    CLI::App* Command;
    // Runs only after a successful parse, and its return value becomes the process exit code.
    std::function<int()> Action;
};

// Registers publish's options. Their values are read only inside the returned action, once the
// parser has filled them in.
TSubcommand AddPublish(CLI::App& app) {
    // Raw option values: the parser keeps pointers to these fields, and the action turns them into
    // the typed TPublishOptions.
    struct TArgs {
        TPublishOptions Options;
        std::string Pack = "auto", Encoding = "cp1250";
        std::string IndexPath, SourceDir, Program, SecretKey;
        std::uint64_t DeltaMin = kDefaultDeltaMin;
        bool NoDelta = false;
    };
    // Held by shared_ptr so the fields the parser points into stay at one address and outlive this
    // function; the action's copy of the pointer keeps them alive.
    auto a = std::make_shared<TArgs>();
    TPublishOptions& pub = a->Options;
    auto* publish = app.add_subcommand("publish", "Publish one module's release into the tree");
    publish->add_option("--root", pub.Root, "Folder of the update tree")->required();
    publish->add_option("--module", pub.Module, "Module name (as in the configuration)")
        ->required();
    publish->add_option("--version", pub.Version, "Version text written into the index")
        ->required();
    publish->add_option("--from", pub.From, "Folder holding the release's files")->required();
    // Options whose presence matters keep their handle, so the action can leave the publish
    // default in place when they were not given.
    auto* indexOpt = publish->add_option("--index-path", a->IndexPath,
                                         "Server path of the index (default: kept, else "
                                         "/Tessivane/<module>/index.tsd)");
    auto* sourceOpt = publish->add_option("--source-dir", a->SourceDir,
                                          "Server folder of the files (default: kept, else "
                                          "/Tessivane/<module>/files/)");
    auto* programOpt = publish->add_option(
        "--program", a->Program, "The module's program, relative to its installation folder");
    publish->add_option("--pack", a->Pack, "auto: pack when it saves at least 10 %")
        ->check(CLI::IsMember({"auto", "all", "none"}));
    publish->add_option("--encoding", a->Encoding, "Encoding of the index and lists")
        ->check(CLI::IsMember({"cp1250", "utf-8"}));
    auto* keyOpt = publish->add_option(
        "--secret-key", a->SecretKey,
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
    auto* deltaMinOpt =
        publish
            ->add_option("--delta-min", a->DeltaMin,
                         "Files of at least this many bytes get a chunk list for block-level "
                         "updates")
            ->capture_default_str();
    // excludes makes the parser reject --no-delta together with --delta-min.
    publish->add_flag("--no-delta", a->NoDelta, "No chunk lists: every file travels whole")
        ->excludes(deltaMinOpt);
    return {publish, [a, indexOpt, sourceOpt, programOpt, keyOpt] {
                TPublishOptions& pub = a->Options;
                // The path is copied only when given, so an absent --index-path leaves
                // pub.IndexPath as it was; the help text describes that case as keeping the
                // existing path.
                if (*indexOpt)
                    pub.IndexPath = a->IndexPath;
                if (*sourceOpt)
                    pub.SourceDir = a->SourceDir;
                if (*programOpt)
                    pub.Program = a->Program;
                // The IsMember check admits only auto, all and none, so every other value reaching
                // here is auto.
                pub.Pack = a->Pack == "all"    ? TPackMode::All
                           : a->Pack == "none" ? TPackMode::None
                                               : TPackMode::Auto;
                pub.Encoding = a->Encoding == "utf-8" ? TListEncoding::Utf8 : TListEncoding::Cp1250;
                if (*keyOpt)
                    pub.SecretKey = a->SecretKey;
                // With --no-delta, DeltaMin becomes empty and no file gets a chunk list; otherwise
                // the threshold, given or default, is passed on.
                pub.DeltaMin = a->NoDelta ? std::nullopt : std::optional(a->DeltaMin);
                // Publish writes its progress to std::cout; the summary line below follows it.
                const auto s = Publish(pub, std::cout);
                std::cout << "published " << pub.Module << " " << pub.Version << ": " << s.Files
                          << " files (" << s.Packed << " packed), " << s.Obsolete << " obsolete";
                if (s.Delta > 0)
                    std::cout << ", " << s.Delta << " with chunk lists (" << s.NewChunks
                              << " new chunks, " << s.ChunkBytes << " bytes)";
                // A set Expires is reported as signed; the rollout note appears only below 100 %,
                // for example ", for 25% of the installations".
                std::cout << (s.Expires ? ", signed" : "")
                          << (pub.Rollout < 100 ? ", for " + std::to_string(pub.Rollout) +
                                                      "% of the installations"
                                                : "")
                          << "\n";
                return 0;
            }};
}

// Registers prune; the options go straight into TPruneOptions, since none needs converting.
TSubcommand AddPrune(CLI::App& app) {
    auto o = std::make_shared<TPruneOptions>();
    auto* prune =
        app.add_subcommand("prune", "Remove chunks that no release of the tree refers to any more");
    prune->add_option("--root", o->Root, "Folder of the update tree")->required();
    prune
        ->add_option("--grace-hours", o->GraceHours,
                     "Hours the newest release must have been live (installations may still "
                     "fetch what the release before it named)")
        ->required()
        ->check(CLI::NonNegativeNumber);
    prune->add_flag("--dry-run", o->DryRun, "Only list what would be removed");
    return {prune, [o] {
                const auto s = Prune(*o, std::cout);
                // When Waited is set, no summary is printed, and whatever Prune wrote to the
                // stream stands alone.
                if (!s.Waited)
                    std::cout << (o->DryRun ? "would remove " : "removed ") << s.Removed
                              << " files (" << s.RemovedBytes << " bytes), kept " << s.Kept
                              << " chunks\n";
                return 0;
            }};
}

// All four options are required, so the action can pass the options on unchanged.
TSubcommand AddPublishUpdater(CLI::App& app) {
    auto o = std::make_shared<TUpdaterOptions>();
    auto* cmd =
        app.add_subcommand("publish-updater", "Publish a new version of the updater itself");
    cmd->add_option("--root", o->Root, "Folder of the update tree")->required();
    cmd->add_option("--version", o->Version, "Updater version, e.g. 1.85")->required();
    cmd->add_option("--binary", o->Binary, "The new Tessivane executable")->required();
    cmd->add_option("--secret-key", o->SecretKey, "Unencrypted minisign secret key")->required();
    cmd->add_flag("--log-all", o->LogAll, "Ask the updaters for every report");
    return {cmd, [o] {
                PublishUpdater(*o, std::cout);
                return 0;
            }};
}

TSubcommand AddKeygen(CLI::App& app) {
    // first is the secret key path and second the public key path.
    auto keys = std::make_shared<std::pair<std::string, std::string>>();
    auto* keygen = app.add_subcommand("keygen", "Make a minisign key pair");
    keygen->add_option("--secret-key", keys->first, "Secret key file to create (0600)")->required();
    keygen->add_option("--public-key", keys->second, "Public key file to create")->required();
    return {keygen, [keys] {
                Keygen(keys->first, keys->second, std::cout);
                return 0;
            }};
}

TSubcommand AddSign(CLI::App& app) {
    struct TArgs {
        std::string Target, SecretKey, Comment;
    };
    auto a = std::make_shared<TArgs>();
    auto* sign = app.add_subcommand("sign", "Sign a file into FILE.minisig");
    sign->add_option("file", a->Target, "File to sign")->required();
    sign->add_option("--secret-key", a->SecretKey, "Unencrypted minisign secret key")->required();
    auto* commentOpt = sign->add_option("--trusted-comment", a->Comment, "One-line signed comment");
    return {sign, [a, commentOpt] {
                // Stays empty unless --trusted-comment was given, so an explicit empty comment is
                // passed on differently from none.
                std::optional<std::string> comment;
                if (*commentOpt)
                    comment = a->Comment;
                std::cout << "wrote "
                          << SignFile(a->Target, LoadSecretKey(a->SecretKey), comment).string()
                          << "\n";
                return 0;
            }};
}

TSubcommand AddResign(CLI::App& app) {
    // second holds the raw --module text, copied into Module only when the option was given.
    auto o = std::make_shared<std::pair<TResignOptions, std::string>>();
    TResignOptions& opts = o->first;
    auto* resign = app.add_subcommand(
        "resign", "Renew the expiry of the signed releases in a tree without republishing them");
    resign->add_option("--root", opts.Root, "Folder of the update tree")->required();
    resign->add_option("--secret-key", opts.SecretKey, "Unencrypted minisign secret key")
        ->required();
    resign
        ->add_option("--expires-days", opts.ExpiresDays,
                     "Days the renewed signatures stay valid (0: expired at once)")
        ->capture_default_str()
        ->check(CLI::Range(0, kMaxExpiresDays));
    auto* moduleOpt =
        resign->add_option("--module", o->second, "Only this module (default: every one)");
    return {resign, [o, moduleOpt] {
                // Without --module, Module keeps its default, which the help text describes as
                // every module.
                if (*moduleOpt)
                    o->first.Module = o->second;
                const auto s = Resign(o->first, std::cout);
                // The unsigned count is printed only when it is non-zero, for example "renewed 3
                // releases, 1 unsigned".
                std::cout << "renewed " << s.Renewed << " releases"
                          << (s.Unsigned ? ", " + std::to_string(s.Unsigned) + " unsigned" : "")
                          << "\n";
                return 0;
            }};
}

TSubcommand AddRollout(CLI::App& app) {
    auto o = std::make_shared<TRolloutOptions>();
    auto* rollout = app.add_subcommand(
        "rollout", "Widen, narrow or halt the share of the installations a signed release is for");
    rollout->add_option("--root", o->Root, "Folder of the update tree")->required();
    rollout->add_option("--module", o->Module, "Module name")->required();
    // 0 is accepted here, unlike publish's --rollout, whose range starts at 1.
    rollout
        ->add_option("--percent", o->Percent,
                     "Percent of the installations (0: halt it for those that have not taken it)")
        ->required()
        ->check(CLI::Range(0, 100));
    rollout->add_option("--secret-key", o->SecretKey, "Unencrypted minisign secret key")
        ->required();
    return {rollout, [o] {
                Rollout(*o, std::cout);
                return 0;
            }};
}

// Registers dashboard; the language name and the day count are converted in the action.
TSubcommand AddDashboard(CLI::App& app) {
    struct TArgs {
        TDashboardOptions Options;
        std::string Language = "pl";
        // Used only when --since is given: without it dash.SinceDays keeps its default and this 0
        // is never read.
        int SinceDays = 0;
    };
    auto a = std::make_shared<TArgs>();
    auto* dashboard = app.add_subcommand(
        "dashboard", "Write one HTML page about the installed base from the stored reports");
    dashboard
        ->add_option("--reports", a->Options.Reports,
                     "Folder of stored reports (serve's --reports, log.php's, the FTP folder); "
                     "may be given again")
        ->required();
    dashboard->add_option("--out", a->Options.Out, "The HTML page to write")->required();
    auto* sinceOpt =
        dashboard
            ->add_option("--since", a->SinceDays,
                         "Days the charts and the failures cover (default: from the first report)")
            ->check(CLI::Range(1, 3660));
    dashboard->add_option("--lang", a->Language, "Language of the page")
        ->capture_default_str()
        ->check(CLI::IsMember({"pl", "en"}));
    return {dashboard, [a, sinceOpt] {
                TDashboardOptions& dash = a->Options;
                if (*sinceOpt)
                    dash.SinceDays = a->SinceDays;
                // The IsMember check admits only pl and en, so every value other than en is
                // Polish.
                dash.Language =
                    a->Language == "en" ? TDashboardLanguage::English : TDashboardLanguage::Polish;
                // Dashboard writes its messages to std::cerr; only the summary goes to std::cout.
                const auto s = Dashboard(dash, std::cerr);
                std::cout << "wrote " << dash.Out.string() << ": " << s.Reports << " reports, "
                          << s.Installations << " installations, " << s.Skipped
                          << " files skipped\n";
                return 0;
            }};
}

// Registers serve: --listen, or --bind and --port instead of it, and the limits for received
// reports.
TSubcommand AddServe(CLI::App& app) {
    struct TArgs {
        TServeOptions Options;
        std::string Listen = "127.0.0.1:8080", Bind;
        // -1 marks --port as not given; the range check admits 0 to 65535.
        int Port = -1;
        std::uint64_t ReportsMaxMb = 0;
    };
    auto a = std::make_shared<TArgs>();
    TServeOptions& srv = a->Options;
    a->ReportsMaxMb = srv.ReportLimits.MaxBytes >> 20;
    auto* serve = app.add_subcommand("serve", "Serve the tree over HTTP and receive reports");
    serve->add_option("--root", srv.Root, "Folder of the update tree")->required();
    auto* listenOpt = serve->add_option("--listen", a->Listen, "ADDR:PORT (port 0: any free port)")
                          ->capture_default_str();
    // --bind and --port each exclude --listen but may be combined with each other.
    serve->add_option("--bind", a->Bind, "Address (instead of --listen)")->excludes(listenOpt);
    serve->add_option("--port", a->Port, "Port (instead of --listen)")
        ->excludes(listenOpt)
        ->check(CLI::Range(0, 65535));
    serve->add_option("--reports", srv.Reports, "Folder for received reports");
    serve
        ->add_option("--reports-max-mb", a->ReportsMaxMb,
                     "Space the reports may take; beyond it new reports are refused (507)")
        ->capture_default_str();
    serve
        ->add_option("--reports-per-minute", srv.ReportLimits.PerMinute,
                     "Reports one address may send a minute (0: no limit)")
        ->capture_default_str();
    return {serve, [a] {
                TServeOptions& srv = a->Options;
                srv.Listen = a->Listen;
                if (!a->Bind.empty() || a->Port >= 0)
                    srv.Listen = (a->Bind.empty() ? std::string("127.0.0.1") : a->Bind) + ":" +
                                 std::to_string(a->Port < 0 ? 8080 : a->Port);
                // At most 2^40 MiB, so the shift by 20 below stays within 2^60 and cannot overflow
                // 64 bits.
                if (a->ReportsMaxMb > (std::uint64_t{1} << 40))
                    throw TUsageError("--reports-max-mb is too large");
                srv.ReportLimits.MaxBytes = a->ReportsMaxMb << 20;
                // Serve's own result becomes the exit code, unlike the other actions, which return
                // 0.
                return Serve(srv);
            }};
}

// Builds the parser, parses, and runs the chosen subcommand's action, turning failures into exit
// codes: 2 for usage, 1 for everything else.
int Run(int argc, char** argv) {
    CLI::App app{"tessivane-server: publish and serve update trees for the Tessivane updater"};
    app.require_subcommand(1);
    // This --version belongs to the top level; publish and publish-updater each have their own
    // --version option.
    app.set_version_flag("--version", TESSIVANE_FILE_VERSION);
    // In this order in --help.
    const TSubcommand subcommands[] = {AddPublish(app), AddPrune(app),     AddPublishUpdater(app),
                                       AddKeygen(app),  AddSign(app),      AddResign(app),
                                       AddRollout(app), AddDashboard(app), AddServe(app)};
    // Every Add function must have run before parsing, since parsing fills the variables they
    // registered.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or parse error and returns its code; help and version
        // give 0, and any other code becomes 2.
        return app.exit(e) == 0 ? 0 : kExitUsageError;
    }
    try {
        // The first subcommand that was parsed runs its action and ends the loop.
        for (const auto& subcommand : subcommands)
            if (*subcommand.Command)
                return subcommand.Action();
    } catch (const TUsageError& e) {
        // Usage errors found only in an action, such as a too large --reports-max-mb, are reported
        // like parse errors, with exit code 2.
        std::cerr << "tessivane-server: " << e.what()
                  << "\nRun with --help for more information.\n";
        return kExitUsageError;
    } catch (const std::exception& e) {
        // Any other failure in an action, including TToolError, is reported with exit code 1.
        std::cerr << "tessivane-server: error: " << e.what() << "\n";
        return kExitRuntimeError;
    }
    // Reached only when no listed subcommand was parsed.
    return 0;
}

} // namespace

// Run's own catch blocks cover only parsing and the actions, so failures while building the parser
// reach here.
int main(int argc, char** argv) {
    // Setting up the command line can fail too; nothing may escape as a crash.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "tessivane-server: error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "tessivane-server: error: unexpected failure\n";
    }
    // Reached only after an exception was caught and reported.
    return kExitRuntimeError;
}
