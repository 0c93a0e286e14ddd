#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tsv::test {

struct ProcessResult {
    int exitCode = -1; // -1 when killed by a signal or the time limit
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables to set (a value) or remove (nullopt) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> env;
    std::chrono::seconds timeout{120};
    std::string cwd; // the child's working folder; empty: this process's
};

// Runs argv[0] with the arguments (no shell), collects its output and waits for it; a child
// that outlives the time limit is killed.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts argv[0] as RunProcess does (its output goes nowhere, the time limit is not used) and
// returns its process id at once; the caller ends and reaps it.
int SpawnProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Waits for the process SpawnProcess started and reaps it: its exit code, or -1 when a signal
// ended it or it had to be killed after `timeout`.
int WaitForExit(int pid, std::chrono::seconds timeout = std::chrono::seconds(120));

} // namespace tsv::test
