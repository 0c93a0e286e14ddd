/*
 * Tests of MergeModulesList, which folds the server's semicolon-separated module lines (name,
 * index file, source folder, program path) into a TProgList and sets TRunState::NewModulesFound
 * when it adds any. Names match ignoring case. A known entry takes the server's paths but keeps
 * its local folder and selection. An unknown one is appended, not selected, in the order the
 * server lists it.
 */
#include "engine/ModulesList.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(ModulesListTest, KnownModulesTakeServerPathsAndKeepFolderAndSelection) {
    TProgList list;
    TProg& alpha = list.Add("alpha");
    alpha.ProgramDirectory = "/opt/alpha/";
    alpha.ActSuccess = TActSuccess::Selected;
    list.Add("Beta").ProgramDirectory = "/opt/beta/";
    TRunState run;

    // The CR LF ending is dropped. The source folder's backslashes become "/" and a trailing "/"
    // is added, while the program path keeps its backslashes.
    MergeModulesList("Alpha;/alpha/index.tsd;alpha\\files;bin\\alpha.exe\r\n", list, run);

    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(alpha.IndexFile, "/alpha/index.tsd");
    EXPECT_EQ(alpha.SourceDirectory, "alpha/files/");
    EXPECT_EQ(alpha.ExePath, "bin\\alpha.exe");
    EXPECT_EQ(alpha.ProgramDirectory, "/opt/alpha/");
    EXPECT_EQ(alpha.ActSuccess, TActSuccess::Selected);
    EXPECT_EQ(list.Prog(1).IndexFile, ""); // not named by the server
    EXPECT_FALSE(run.NewModulesFound);
}

TEST(ModulesListTest, UnknownModulesAreAppendedInListOrder) {
    TProgList list;
    list.Add("Vantora").ActSuccess = TActSuccess::Selected;
    TRunState run;

    // Windows-1250 bytes: "Księgowość" as the tools on Windows write it.
    MergeModulesList("Kadry;/k/i.tsd;k;k.exe\n\nKsi\xEAgowo\x9C\xE6;/q/i.tsd;q;q.exe\n"
                     "vantora;/v/i.tsd;v;v.exe",
                     list, run);

    // The empty line yields no module and "vantora" matches the existing "Vantora", so only two
    // entries are added and Vantora stays at position 0.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Name(1), "Kadry");
    EXPECT_EQ(list.Name(2), "Księgowość");
    EXPECT_EQ(list.Prog(2).SourceDirectory, "q/");
    EXPECT_EQ(list.Prog(2).ProgramDirectory, "");
    EXPECT_EQ(list.Prog(2).ActSuccess, TActSuccess::NotSelected);
    EXPECT_EQ(list.Prog(0).IndexFile, "/v/i.tsd");
    EXPECT_TRUE(run.NewModulesFound);
    // Polish letters match in either case.
    MergeModulesList("KSIĘGOWOŚĆ;/q2/i.tsd;q2;q.exe\nkadry;/k2/i.tsd;k;k.exe\n", list, run);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Prog(2).IndexFile, "/q2/i.tsd");
    EXPECT_EQ(list.Prog(1).IndexFile, "/k2/i.tsd");
}

TEST(ModulesListTest, MoreThan128ModulesKeepTheirPositions) {
    TModules modules;
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "M" + std::to_string(i) + ";/m" + std::to_string(i) + ";s;e\n";
    TRunState run;
    MergeModulesList(text, modules.ProgList, run);
    ASSERT_EQ(modules.ProgList.Count(), 200);
    // Select(199) both returns the entry and sets ProgIndex, which the next line checks.
    EXPECT_EQ(modules.Select(199).IndexFile, "/m199");
    EXPECT_EQ(modules.ProgIndex, 199);
    // IndexOf ignores case: "m150" finds the entry listed as "M150".
    EXPECT_EQ(modules.ProgList.IndexOf("m150"), 150);
}

} // namespace
} // namespace tsv
