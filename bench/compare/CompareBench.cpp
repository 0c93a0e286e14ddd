// Times CompareFiles over an index of many entries against the installed tree of the same files
// (one of them dated newer in the index, which it must choose), and `rsync -a --dry-run` of that
// tree against an identical copy, in the same run on the same (warm) files. Prints both medians and
// the ratio rsync / CompareFiles (above 1: we are faster).
//
//   bench_compare [entries=100000] [runs=5]

#include "common/DateTime.h"
#include "engine/Index.h"
#include "model/Reporter.h"
#include "platform/Files.h"
#include "platform/Launch.h"
#include "platform/RemoveTree.h"
#include "startup/HeadlessUi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFilesPerFolder = 100;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string FolderName(int i) {
    return "dir" + std::to_string(i / kFilesPerFolder);
}
std::string FileName(int i) {
    return "file" + std::to_string(i) + ".dll";
}

// Builds `installed` (files with a fixed time) and `mirror` (hard links to the same files).
void BuildTrees(const std::string& installed, const std::string& mirror, int count,
                std::time_t stamp) {
    namespace fs = std::filesystem;
    const tsv::TDateTime time = tsv::DateTimeFromUnixLocal(stamp);
    for (int i = 0; i < count; ++i) {
        if (i % kFilesPerFolder == 0) {
            fs::create_directory(installed + FolderName(i));
            fs::create_directory(mirror + FolderName(i));
        }
        const std::string rel = FolderName(i) + "/" + FileName(i);
        const std::string path = installed + rel;
        std::ofstream(path, std::ios::binary) << "0123456789abcdef";
        if (tsv::platform::FileSizeByName(path).Value != 16 ||
            !tsv::platform::SetFileLastWriteLocal(path, time).Ok()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(2);
        }
        std::error_code ec;
        fs::create_hard_link(path, mirror + rel, ec);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const auto made = tsv::platform::MakeUniqueFolder(
        (std::filesystem::temp_directory_path() / "tsv-bench-XXXXXX").string());
    if (!made.Ok()) {
        std::fprintf(stderr, "%s\n", made.Result.Message.c_str());
        return 2;
    }
    const std::string root = made.Value;
    const std::string installed = root + "/installed/", mirror = root + "/mirror/";
    std::filesystem::create_directory(installed);
    std::filesystem::create_directory(mirror);
    const std::time_t stamp = 1'600'000'000; // an even second
    std::printf("building %d files...\n", count);
    BuildTrees(installed, mirror, count, stamp);

    // Every entry is up to date but the last, which the index dates a day later: the
    // comparison must choose it, and it alone.
    std::string index = "Bench;1.0;1;2020-09-13;\n";
    const std::string date = tsv::DateTimeToStr(tsv::DateTimeFromUnixLocal(stamp));
    const std::string newer = tsv::DateTimeToStr(tsv::DateTimeFromUnixLocal(stamp + 86400));
    for (int i = 0; i < count; ++i)
        index += FolderName(i) + "\\" + FileName(i) + ";" + (i + 1 == count ? newer : date) +
                 ";16;0;0\n";

    tsv::HeadlessUi ui(false);
    tsv::TRunState run;
    run.TaskMode = true;
    tsv::TReporter reporter(ui, run);
    tsv::TProg prog;
    prog.ProgramDirectory = installed;
    const auto parseStart = Clock::now();
    if (!tsv::ParseIndex(index, prog, reporter, run)) {
        std::fprintf(stderr, "index not readable\n");
        return 2;
    }
    const double parseMs =
        std::chrono::duration<double, std::milli>(Clock::now() - parseStart).count();

    // One warm-up of each, then alternate so that both see the same cache state.
    const std::vector<std::string> rsync = {"rsync", "-a", "--dry-run", installed, mirror};
    if (tsv::platform::RunAndWait(rsync) != 0) {
        std::fprintf(stderr, "rsync failed (is it installed?)\n");
        return 2;
    }
    std::vector<double> ours, theirs;
    for (int r = 0; r <= runs; ++r) {
        prog.FilesCount = 0;
        prog.FilesSize = 0;
        const auto t0 = Clock::now();
        tsv::CompareFiles(prog);
        const auto t1 = Clock::now();
        const int rsyncStatus = tsv::platform::RunAndWait(rsync);
        const auto t2 = Clock::now();
        if (rsyncStatus != 0) {
            std::fprintf(stderr, "rsync ended with status %d\n", rsyncStatus);
            return 2;
        }
        if (prog.FilesCount != 1 || prog.Files.empty() || prog.Files.back() != count - 1) {
            std::fprintf(stderr, "CompareFiles chose %d files, not the one newer entry\n",
                         prog.FilesCount);
            return 2;
        }
        if (r == 0)
            continue;
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    tsv::platform::RemoveTree(root);

    const double a = Median(ours), b = Median(theirs);
    std::printf("entries:                 %d\n", count);
    std::printf("ParseIndex:              %.1f ms (once)\n", parseMs);
    std::printf("CompareFiles:            %.1f ms (median of %d)\n", a, runs);
    std::printf("rsync -a --dry-run:      %.1f ms (median of %d)\n", b, runs);
    std::printf("ratio rsync/CompareFiles: %.2f (above 1: CompareFiles is faster)\n", b / a);
    return 0;
}
