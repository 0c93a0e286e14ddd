#include "formats/Rollout.h"

#include <gtest/gtest.h>
#include <string>

namespace tsv {
namespace {

TEST(RolloutTest, BucketIsFixedByUserIdAndModule) {
    // Worked out apart from this code (Python's hashlib): a change to the rule would move
    // installations in or out of releases already under way.
    const struct {
        const char* userId;
        const char* module;
        int bucket;
    } cases[] = {
        {"9999-99", "Vantora", 16}, {"1234/56", "vantora", 21},
        {"1234/56", "VANTORA", 21}, // modules are matched without regard to case
        {"0001-17", "Raporty", 37}, {"Zażółć", "KSIĘGOWOŚĆ", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RolloutBucket(c.userId, c.module), c.bucket) << c.userId << " " << c.module;
        EXPECT_FALSE(InRollout(c.userId, c.module, c.bucket));
        EXPECT_TRUE(InRollout(c.userId, c.module, c.bucket + 1));
    }
}

TEST(RolloutTest, SharesAddInstallationsAndHitTheirSize) {
    const int ids = 1000;
    for (const char* module : {"Vantora", "Raporty"}) {
        int previous = 0;
        for (const int share : {0, 1, 10, 25, 50, 75, 99, 100}) {
            int in = 0;
            for (int i = 0; i < ids; ++i) {
                const std::string id = std::to_string(1000 + i) + "-" + std::to_string(i % 97);
                const bool taken = InRollout(id, module, share);
                // Monotonic: whoever had it at a smaller share still has it.
                if (share > 0) {
                    EXPECT_TRUE(!InRollout(id, module, share - 1) || taken) << id;
                }
                in += taken;
            }
            EXPECT_NEAR(in, share * ids / 100, 40) << module << " at " << share << "%";
            EXPECT_GE(in, previous);
            previous = in;
        }
        EXPECT_EQ(previous, ids) << "100% is everyone";
    }
}

TEST(RolloutTest, HeldBackLineReadsBackOnlyWhole) {
    const auto line = HeldBackLine("2.1.4", "Księgowość Plus");
    const auto back = ParseHeldBackLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Version, "2.1.4");
    EXPECT_EQ(back->Module, "Księgowość Plus");
    for (const std::string& bad :
         {std::string("Wersja jest udostępniana stopniowo; ta instalacja otrzyma ją później."),
          std::string("Wersja 2.1 jest udostępniana stopniowo; ta instalacja otrzyma ją później."),
          line.substr(1), line.substr(0, line.size() - 1), std::string()})
        EXPECT_FALSE(ParseHeldBackLine(bad)) << bad;
}

} // namespace
} // namespace tsv
