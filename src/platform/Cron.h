#pragma once

#include <string>

namespace tsv::platform {

// The folder of system cron job files: $TESSIVANE_CRON_DIR, else /etc/cron.d; no trailing "/".
std::string CronDir();

// A cron daemon that runs the job files of /etc/cron.d is installed: Debian's cron, cronie or
// systemd-cron (its generator turns those files into timers).
bool CronDaemonInstalled();
// The same test on a system whose root folder is `root`.
bool CronDaemonInstalledUnder(const std::string& root);

} // namespace tsv::platform
