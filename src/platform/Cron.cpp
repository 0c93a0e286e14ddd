/*
 * Finds where system cron job files go and whether a cron daemon is present. CronDir takes the
 * environment override or /etc/cron.d, and CronDaemonInstalledUnder looks under a root folder for
 * the daemons' programs, their systemd units or the systemd-cron generator.
 */
#include "platform/Cron.h"

#include "platform/Environment.h"
#include "platform/Files.h"

namespace tsv::platform {

std::string CronDir() {
    auto dir = GetEnvOr("TESSIVANE_CRON_DIR");
    if (dir.empty())
        dir = "/etc/cron.d";
    // size() > 1 keeps a lone "/"; "/etc/cron.d//" becomes "/etc/cron.d".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool CronDaemonInstalled() {
    return CronDaemonInstalledUnder("/");
}

bool CronDaemonInstalledUnder(const std::string& root) {
    // The daemons' programs, their systemd units, and systemd-cron's generator; /lib and /usr/lib
    // both, for systems without merged /usr.
    static const char* const kSigns[] = {
        "usr/sbin/cron",
        "usr/sbin/crond",
        "lib/systemd/system/cron.service",
        "usr/lib/systemd/system/cron.service",
        "lib/systemd/system/crond.service",
        "usr/lib/systemd/system/crond.service",
        "lib/systemd/system-generators/systemd-crontab-generator",
        "usr/lib/systemd/system-generators/systemd-crontab-generator",
    };
    // "/" and "/mnt" both end in one slash, giving "/usr/sbin/cron" and "/mnt/usr/sbin/cron";
    // FileExists follows links and accepts anything that is not a folder.
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    for (const char* sign : kSigns) {
        if (FileExists(prefix + sign))
            return true;
    }
    return false;
}

} // namespace tsv::platform
