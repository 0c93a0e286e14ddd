#include "reporting/Submission.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(SubmissionTest, QueryValuesArriveIntactWithoutNeedlessEscapes) {
    // Without encoding, "&" would cut the message and "#" would end the query; the report's own
    // "!sp!", "!br!", ":" and "/" need none.
    EXPECT_EQ(
        HttpUrl("log.example.com", "/Tessivane/log.php",
                LogQuery("9999-99_x.txt", {"A&B=1 #5% ł+?", "Ścieżka Temp: /tmp/"})),
        "http://log.example.com/Tessivane/log.php?filename=9999-99_x.txt"
        "&message=A%26B%3D1!sp!%235%25!sp!%C5%82%2B%3F!br!%C5%9Acie%C5%BCka!sp!Temp:!sp!/tmp/!br!");
}

TEST(SubmissionTest, DecisionFollowsTheLastModule) {
    TProg updated;
    updated.ActSuccess = TActSuccess::Selected;
    TProg upToDate;
    upToDate.ActSuccess = TActSuccess::UpToDate;
    TProg untouched;
    untouched.ActSuccess = TActSuccess::NotSelected;
    EXPECT_TRUE(ShouldSubmitReport(&updated, false));
    EXPECT_TRUE(ShouldSubmitReport(&untouched, false));
    EXPECT_FALSE(ShouldSubmitReport(&upToDate, false));
    EXPECT_TRUE(ShouldSubmitReport(&upToDate, true));
}

} // namespace
} // namespace tsv
