/*
 * Checks the rules behind the scheduled-task dialog without any widgets: how typed hour and minute
 * text wraps at the arrow ends and is validated, how the user and password prompts repeat through
 * an injected asking callback until an answer counts, and how the fields are filled from a job
 * file in a cron folder chosen through TESSIVANE_CRON_DIR.
 */
#include "scheduling/TaskRules.h"

#include "scheduling/ScheduledTask.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace tsv {
namespace {

// Only the value one step past an end wraps: for hours 24 gives 00 and -1 gives 23, for minutes 60
// gives 00 and -1 gives 59; anything else comes back exactly as typed.
TEST(TaskRulesTest, OnlyTheEndsOfTheArrowsRangeWrap) {
    struct Case {
        const char* text;
        const char* hour;
        const char* minute;
    };
    for (const Case c : {Case{"24", "00", "24"}, Case{"-1", "23", "59"}, Case{"60", "60", "00"},
                         Case{"25", "25", "25"}, Case{"99", "99", "99"}, Case{"007", "007", "007"},
                         Case{"-2", "-2", "-2"}, Case{"", "", ""}, Case{"-", "-", "-"}}) {
        EXPECT_EQ(WrapHourText(c.text), c.hour) << c.text;
        EXPECT_EQ(WrapMinuteText(c.text), c.minute) << c.text;
    }
    // Leading zeros are accepted, so "007" counts as 7; empty text, a lone minus or a value past
    // 23 or 59 is refused.
    EXPECT_TRUE(TaskTimeIsValid("007", "59"));
    EXPECT_TRUE(TaskTimeIsValid("23", "00"));
    for (const auto& [h, m] : std::vector<std::pair<const char*, const char*>>{
             {"24", "0"}, {"0", "60"}, {"-1", "0"}, {"", "0"}, {"-", "0"}, {"0", ""}})
        EXPECT_FALSE(TaskTimeIsValid(h, m)) << h << ":" << m;
}

// The prompts come back until they get an answer that counts; Cancel counts as the preset.
TEST(TaskRulesTest, ThePromptsComeBackUntilAnswered) {
    std::vector<std::optional<std::string>> answers;
    std::vector<TPrompt> asked;
    // Records each prompt and hands out the queued answers in order, so each case queues as many
    // answers as prompts it expects.
    const TAskText ask = [&](const TPrompt& p) {
        asked.push_back(p);
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    const std::string prefix = DefaultAccountPrefix();

    // A user with a name after the backslash, or with no backslash at all, is taken as given and
    // nothing is asked.
    EXPECT_EQ(AskTaskUser("PC01\\jan", ask), "PC01\\jan");
    EXPECT_EQ(AskTaskUser("jan", ask), "jan");
    EXPECT_TRUE(asked.empty());

    // Cancel yields the preset prefix and an empty answer names nobody, so both ask again; only
    // the third answer is accepted.
    answers = {std::nullopt, "", "PC01\\ewa"};
    EXPECT_EQ(AskTaskUser("PC01\\", ask), "PC01\\ewa");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].Caption, "Podaj użytkownika...");
    EXPECT_EQ(asked[0].Prompt, "Proszę podać nazwę użytkownika:");
    EXPECT_EQ(asked[0].Preset, prefix);
    EXPECT_FALSE(asked[0].Secret);

    asked.clear();
    answers = {std::nullopt, "", "tajne"};
    // The password preset is empty, so Cancel and an empty answer both ask again.
    EXPECT_EQ(AskTaskPassword("", "ewa", ask), "tajne");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].Caption, "Podaj hasło...");
    EXPECT_EQ(asked[2].Prompt, "Proszę podać hasło dla użytkownika \"ewa\":");
    EXPECT_EQ(asked[2].Preset, "");
    EXPECT_TRUE(asked[2].Secret);
    EXPECT_EQ(AskTaskPassword("x", "ewa", ask), "x");
    EXPECT_EQ(asked.size(), 3u);
}

TEST(TaskRulesTest, TheFieldsShowTheSavedTaskOrFreshValues) {
    test::TempFolder cron;
    ::setenv("TESSIVANE_CRON_DIR", cron.Path().c_str(), 1);
    const std::string prefix = DefaultAccountPrefix();

    TTaskFill fill = FillTaskFields();
    EXPECT_EQ(fill.ReadError, 0);
    EXPECT_EQ(fill.Fields.User, prefix);
    EXPECT_EQ(fill.Fields.Hour, "00");
    EXPECT_EQ(fill.Fields.Minute, "00");
    EXPECT_EQ(fill.Fields.Days, 0);

    // Saved at 06:05, the task reads back as the plain numbers "6" and "5", and the account's part
    // before the backslash is replaced by the local prefix.
    ASSERT_EQ(CreateScheduledTask("/opt/tessivane/Tessivane", "06:05", 42, "X\\root", "pw"), 0);
    fill = FillTaskFields();
    EXPECT_EQ(fill.ReadError, 0);
    EXPECT_EQ(fill.Fields.User, prefix + "root");
    EXPECT_EQ(fill.Fields.Hour, "6");
    EXPECT_EQ(fill.Fields.Minute, "5");
    EXPECT_EQ(fill.Fields.Days, 42);

    // Content Tessivane did not write is reported as kJobFileForeign, and the fields fall back to
    // the fresh values.
    cron.Write("Tessivane", "30 6 * * 1 root /bin/true\n");
    fill = FillTaskFields();
    EXPECT_EQ(fill.ReadError, kJobFileForeign);
    EXPECT_EQ(ActivateErrorText(fill.ReadError),
              "Error in SchedulingAgent.Activate.Error Code :54530001");
    EXPECT_EQ(fill.Fields.User, prefix);
    EXPECT_EQ(fill.Fields.Hour, "00");
    EXPECT_EQ(fill.Fields.Days, 0);
    ::unsetenv("TESSIVANE_CRON_DIR");
}

} // namespace
} // namespace tsv
