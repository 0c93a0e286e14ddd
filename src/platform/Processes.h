#pragma once

#include <string>
#include <vector>

namespace tsv::platform {

struct TProcessEntry {
    int Pid = 0;
    // File name of the process's executable, without folder: the base name of /proc/PID/exe
    // (less " (deleted)"), else of argv[0] when the link cannot be read.
    std::string ExeName;
    // Full path of the executable (less " (deleted)"); empty when the link cannot be read.
    std::string ExePath;
};

// The running processes. Processes without a name (kernel threads) are left out.
std::vector<TProcessEntry> ListProcesses();

// The running process's own id.
int OwnProcessId();

// The largest resident memory the running process has used so far, in KiB.
long PeakResidentKb();

// Ends the process at once (SIGKILL). Refuses the own process. True when the signal was sent.
bool TerminateProcess(int pid);

// Whether a program holds the file: opening it for writing fails with ETXTBSY, or a process
// executes it or maps it (same device and inode in /proc/PID/exe or /proc/PID/maps).
bool IsFileInUse(const std::string& path);

// Whether the file can be opened for writing (without creating or truncating it).
bool CanOpenForWriting(const std::string& path);

} // namespace tsv::platform
