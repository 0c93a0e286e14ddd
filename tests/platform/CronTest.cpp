/*
 * Checks where cron jobs are written and how an installed cron daemon is recognised. CronDir reads
 * TESSIVANE_CRON_DIR and trims trailing slashes, falling back to /etc/cron.d when the variable is
 * unset. CronDaemonInstalledUnder looks below a root for a cron program, a systemd unit or a
 * crontab generator.
 */
#include "platform/Cron.h"

#include "support/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tsv::platform {
namespace {

TEST(CronTest, TheJobFolderComesFromTheEnvironment) {
    ::unsetenv("TESSIVANE_CRON_DIR");
    EXPECT_EQ(CronDir(), "/etc/cron.d");
    ::setenv("TESSIVANE_CRON_DIR", "/srv/cron.d//", 1);
    EXPECT_EQ(CronDir(), "/srv/cron.d");
    ::unsetenv("TESSIVANE_CRON_DIR");
}

TEST(CronTest, ADaemonIsFoundByItsProgramUnitOrGenerator) {
    test::TempFolder bare;
    bare.Write("usr/sbin/anacron", "");
    bare.Write("etc/cron.d/.placeholder", "");
    // Neither anacron nor an existing cron.d folder counts as a sign of a daemon.
    EXPECT_FALSE(CronDaemonInstalledUnder(bare.Dir()));

    for (const char* sign : {"usr/sbin/cron", "usr/sbin/crond", "lib/systemd/system/cron.service",
                             "usr/lib/systemd/system-generators/systemd-crontab-generator"}) {
        SCOPED_TRACE(sign);
        test::TempFolder root;
        root.Write(sign, "");
        EXPECT_TRUE(CronDaemonInstalledUnder(root.Path().string()));
    }
}

} // namespace
} // namespace tsv::platform
