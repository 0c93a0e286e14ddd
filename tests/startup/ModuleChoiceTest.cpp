/*
 * Tests ApplyModuleChoice, which applies the module dialog's rows to a TProgList. TwoModules
 * builds the starting list, either already compared or not. Each case gives the rows and whether
 * comparing has happened, then the expected result and the expected state of the list.
 */
#include "startup/ModuleChoice.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

// Vantora selected in /opt/v/, found up to date (2) if compared; Kadry not selected, no folder.
TProgList TwoModules(bool compared) {
    TProgList list;
    TProg& vantora = list.Add("Vantora");
    vantora.Selected = true;
    vantora.ChosenDirectory = vantora.ProgramDirectory = "/opt/v/";
    vantora.ActSuccess = compared ? TActSuccess::UpToDate : TActSuccess::Selected;
    list.Add("Kadry");
    return list;
}

// The module dialog's OK: the choice is kept whole; the run takes it up only before it has
// compared its modules.
TEST(ModuleChoiceTest, TheChoiceIsKeptAndTheRunTakesItUpOnlyBeforeComparing) {
    // After the rows come: the row reported as missing a folder, whether the choice only takes
    // effect for later runs, Kadry's Selected, both ActSuccess values as plain numbers, and
    // Vantora's ProgramDirectory for this run.
    const struct {
        const char* name;
        bool compared;
        std::vector<TModuleChoiceRow> rows;
        std::optional<int> missing;
        bool forLater;
        bool kadrySelected;
        int vantoraAct, kadryAct;
        const char* vantoraRunDir;
    } cases[] = {
        {"NothingChanged",
         true,
         {{true, "/opt/v/"}, {false, ""}},
         {},
         false,
         false,
         2,
         0,
         "/opt/v/"},
        {"TickedBeforeComparing",
         false,
         {{true, "/opt/v/"}, {true, "/opt/k/"}},
         {},
         false,
         true,
         1,
         1,
         "/opt/v/"},
        {"TickedAfterComparing",
         true,
         {{true, "/opt/v/"}, {true, "/opt/k/"}},
         {},
         true,
         true,
         2,
         0,
         "/opt/v/"},
        {"MovedAfterComparing",
         true,
         {{true, "/srv/v/"}, {false, ""}},
         {},
         true,
         false,
         2,
         0,
         "/opt/v/"},
        {"UntickedBeforeComparing",
         false,
         {{false, "/opt/v/"}, {false, ""}},
         {},
         false,
         false,
         0,
         0,
         "/opt/v/"},
        {"CheckedWithoutAFolderChangesNothing",
         false,
         {{false, "/opt/v/"}, {true, ""}},
         1,
         false,
         false,
         1,
         0,
         "/opt/v/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TProgList list = TwoModules(c.compared);
        const TModuleChoiceResult result = ApplyModuleChoice(list, c.rows, c.compared);
        EXPECT_EQ(result.MissingFolder, c.missing);
        EXPECT_EQ(result.ForLaterRuns, c.forLater);
        // A checked row with an empty folder rejects the whole choice. MissingFolder names that
        // row, and Vantora keeps its old Selected and ChosenDirectory.
        const bool applied = !c.missing;
        EXPECT_EQ(list.Prog(0).Selected, applied ? c.rows[0].Checked : true);
        EXPECT_EQ(list.Prog(0).ChosenDirectory, applied ? c.rows[0].Folder : "/opt/v/");
        EXPECT_EQ(list.Prog(1).Selected, c.kadrySelected);
        // Before comparing, ActSuccess follows the ticks, 1 for ticked and 0 for not. After
        // comparing it keeps what was found (Vantora 2, Kadry 0), and ForLaterRuns is set when the
        // ticks or folders changed.
        EXPECT_EQ(list.Prog(0).ActSuccess, static_cast<TActSuccess>(c.vantoraAct));
        EXPECT_EQ(list.Prog(1).ActSuccess, static_cast<TActSuccess>(c.kadryAct));
        // ProgramDirectory stays /opt/v/ in every case, even when the chosen folder moved.
        EXPECT_EQ(list.Prog(0).ProgramDirectory, c.vantoraRunDir);
    }
}

} // namespace
} // namespace tsv
