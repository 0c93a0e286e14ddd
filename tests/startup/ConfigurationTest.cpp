/*
 * Tests for reading, normalising and saving the INI configuration. Read opens a TIniFile, fills
 * TSettings with ReadSettings and then builds the module list with BuildModulesFromConfiguration.
 * The builder is given the settings already read, which is why the order matters: IniVer decides
 * which layout it reads. The save tests call SaveToINI or SaveModulesToINI, compare the exact CRLF
 * text and check the file's permission bits. Several of them read the file back to prove the round
 * trip.
 */
#include "startup/Configuration.h"

#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Executable folder given to the module builder. A module without its own ProgramDirectory is
// expected to get exactly this string, trailing slash included.
constexpr const char* kExeDir = "/opt/tessivane/";

// Masks the status with perms::mask so the result compares equal to plain modes such as 0644 or
// 0600.
fs::perms Mode(const std::string& p) {
    return fs::status(p).permissions() & fs::perms::mask;
}
fs::perms Mode(const fs::path& p) {
    return Mode(p.string());
}

// One configuration read: the settings plus the module list built from them.
struct Loaded {
    TSettings settings;
    TModules modules;
};

// A path that does not exist is allowed here and reads as an empty file.
Loaded Read(const std::string& iniPath) {
    Loaded r;
    const TIniFile ini(iniPath);
    ReadSettings(ini, r.settings);
    BuildModulesFromConfiguration(ini, r.settings, kExeDir, r.modules.ProgList);
    return r;
}

// With no file, every setting keeps its default and one Vantora module is made in kExeDir, marked
// Selected.
TEST(ConfigurationTest, MissingFileGivesTheDefaults) {
    TempFolder dir;
    const Loaded r = Read((dir.Path() / "Tessivane.ini").string());
    const TSettings& s = r.settings;
    EXPECT_EQ(s.IniVer, 1);
    EXPECT_EQ(s.Logging, "yes");
    EXPECT_EQ(s.DeleteFiles, "yes");
    EXPECT_EQ(s.UpdateProtocol, "HTTP");
    EXPECT_EQ(s.UpdateLogProtocol, "HTTP");
    EXPECT_EQ(s.UpdateServer, 1);
    EXPECT_TRUE(s.UpdateServerPassive);
    EXPECT_FALSE(s.UseServer);
    EXPECT_FALSE(s.Autoryzacja);
    EXPECT_EQ(s.Server1HTTP, TSettings{}.Server1HTTP);
    ASSERT_EQ(r.modules.ProgList.Count(), 1);
    EXPECT_EQ(r.modules.ProgList.Name(0), "Vantora");
    EXPECT_EQ(r.modules.ProgList.Prog(0).ProgramDirectory, kExeDir);
    EXPECT_EQ(r.modules.ProgList.Prog(0).ActSuccess, TActSuccess::Selected);
}

// Each case writes its own file and runs its own checks, with the file text as the trace label.
TEST(ConfigurationTest, ReadsAndNormalisesValues) {
    const struct {
        const char* file;
        void (*check)(const TSettings&);
    } cases[] = {
        {"[Main]\nUpdateProtocol=ftp\nLogging=No\nDeleteFiles=NO\n",
         [](const TSettings& s) {
             // Protocols are upper-cased, and UpdateLogProtocol takes UpdateProtocol's value when
             // it is absent. Yes/no values are lower-cased.
             EXPECT_EQ(s.UpdateProtocol, "FTP");
             EXPECT_EQ(s.UpdateLogProtocol, "FTP");
             EXPECT_EQ(s.Logging, "no");
             EXPECT_EQ(s.DeleteFiles, "no");
         }},
        {"[Main]\nUpdateProtocol=\nUpdateLogProtocol=ftp\n",
         [](const TSettings& s) {
             // A protocol that is present but empty stays empty instead of falling back to HTTP,
             // and the log protocol is then read on its own.
             EXPECT_EQ(s.UpdateProtocol, "");
             EXPECT_EQ(s.UpdateLogProtocol, "FTP");
         }},
        {"[Main]\nUpdateServer=x\nUpdateServerPassive=0\n[Proxy]\nUseServer=yes\nAutoryzacja=$1\n"
         "Adres=10.0.0.1\nPort=8080\nNazwa=jan\nHaslo=tajne\n",
         [](const TSettings& s) {
             // Non-numeric UpdateServer text keeps the default 1. UseServer=yes reads as false
             // because booleans are parsed as integers. $1 is hex for 1, so Autoryzacja is true.
             EXPECT_EQ(s.UpdateServer, 1);
             EXPECT_FALSE(s.UpdateServerPassive);
             EXPECT_FALSE(s.UseServer);
             EXPECT_TRUE(s.Autoryzacja);
             EXPECT_EQ(s.Adres + ":" + s.Port + " " + s.Nazwa + "/" + s.Haslo,
                       "10.0.0.1:8080 jan/tajne");
         }},
        {"[Main]\nUpdateServer=2\nUpdateServerHTTP=own.example\nUpdateServerFTPPass=x\n"
         "Server1HTTP=s1.example\nServer2FTPUser=u2\nUserID=1234-56\nLogServer=log:8080\n",
         [](const TSettings& s) {
             EXPECT_EQ(s.UpdateServerHTTP, ""); // only read for server 3
             EXPECT_EQ(s.UpdateServerFTPPass, "");
             // Server1 and Server2 keys are read even with UpdateServer=2. Server1FTP is absent
             // from the file, so it keeps its default.
             EXPECT_EQ(s.Server1HTTP, "s1.example");
             EXPECT_EQ(s.Server1FTP, TSettings{}.Server1FTP);
             EXPECT_EQ(s.Server2FTPUser, "u2");
             EXPECT_EQ(s.UserID, "1234-56");
             EXPECT_EQ(s.LogServer, "log:8080");
             // Signing options that are not set default to off and empty.
             EXPECT_FALSE(s.AllowUnsignedModules);
             EXPECT_EQ(s.CAFile, "");
         }},
        {"[Main]\nUpdatePublicKey=RWQkey\nAllowUnsignedModules=1\nCAFile=/etc/ca.pem\n",
         [](const TSettings& s) {
             EXPECT_EQ(s.UpdatePublicKey, "RWQkey");
             EXPECT_TRUE(s.AllowUnsignedModules);
             EXPECT_EQ(s.CAFile, "/etc/ca.pem");
         }},
        {"[Main]\nUpdateServer=0x3\nUpdateServerHTTP=own.example/upd\nUpdateServerFTP=ftp.own\n"
         "UpdateServerFTPUser=abc\nUpdateServerFTPPass=def\n",
         [](const TSettings& s) {
             // 0x3 parses as 3, and with that value the UpdateServer* own-server keys are read.
             EXPECT_EQ(s.UpdateServer, 3);
             EXPECT_EQ(s.UpdateServerHTTP, "own.example/upd");
             EXPECT_EQ(s.UpdateServerFTP, "ftp.own");
             EXPECT_EQ(s.UpdateServerFTPUser, "abc");
             EXPECT_EQ(s.UpdateServerFTPPass, "def");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempFolder dir;
        // A new TempFolder for each case keeps one case's file from being seen by the next.
        c.check(Read(dir.Write("Tessivane.ini", c.file).string()).settings);
    }
}

// Layout one (IniVer 1 by default) takes its single module from [Main] ProgramDirectory.
// Backslashes become slashes and a trailing slash is added.
TEST(ConfigurationTest, BuildsModulesOfBothLayouts) {
    TempFolder dir;
    Loaded one = Read(dir.Write("one.ini", "[Main]\nProgramDirectory=C:\\Vantora\n").string());
    ASSERT_EQ(one.modules.ProgList.Count(), 1);
    EXPECT_EQ(one.modules.ProgList.Prog(0).ProgramDirectory, "C:/Vantora/");

    // In layout two, every section except Main and Proxy (matched in any case) becomes one module,
    // in file order. [Main] ProgramDirectory is then ignored.
    Loaded two = Read(dir.Write("two.ini", "[MAIN]\nIniVer=3\nProgramDirectory=/ignored\n"
                                           "[Proxy]\nUseServer=0\n"
                                           "[Vantora]\nID=Vantora\nProgramDirectory=/srv/v\n"
                                           "Actualization=257\n"
                                           "[0]\nID=Kadry\nActualization=255\n"
                                           "[x]\nActualization=-129\n")
                          .string());
    EXPECT_EQ(two.settings.IniVer, 3);
    const TProgList& list = two.modules.ProgList;
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Name(0), "Vantora");
    EXPECT_EQ(list.Prog(0).ProgramDirectory, "/srv/v/");
    EXPECT_EQ(list.Prog(0).ActSuccess, TActSuccess::Selected); // low byte of 257
    EXPECT_EQ(list.Name(1), "Kadry");
    // A module section without ProgramDirectory falls back to kExeDir.
    EXPECT_EQ(list.Prog(1).ProgramDirectory, kExeDir);
    EXPECT_EQ(list.Prog(1).ActSuccess, static_cast<TActSuccess>(-1)); // 255 as a signed byte
    // A section without an ID key gives a module with an empty name, whatever the section is
    // called.
    EXPECT_EQ(list.Name(2), "");
    // -129 wraps as a signed byte: -129 & 0xFF = 0x7F = 127.
    EXPECT_EQ(list.Prog(2).ActSuccess, static_cast<TActSuccess>(127));
}

// Saving a layout-one file turns it into layout two, with IniVer=2 and a [0] section. Existing
// [Main] lines stay in place, including keys this code does not know. New keys are appended at the
// end of their section.
TEST(ConfigurationTest, SavingALayoutOneFileGivesLayoutTwoAndKeepsTheRest) {
    TempFolder dir;
    const std::string path = dir.Write("Tessivane.ini", "[Main]\r\n"
                                                        "IniVer=1\r\n"
                                                        "ProgramDirectory=C:\\Vantora\r\n"
                                                        "UpdateModel=Pro\r\n"
                                                        "UpdateServerHTTP=kept.example\r\n"
                                                        "Server1FTPUser=scrambled\r\n"
                                                        "Logging=no\r\n"
                                                        "\r\n"
                                                        "[Proxy]\r\n"
                                                        "Adres=old\r\n")
                                 .string();
    // Start from 0644 so the later check proves the mode was kept.
    fs::permissions(path, fs::perms(0644));
    Loaded r = Read(path);
    r.settings.UpdateProtocol = "FTP";
    r.settings.Adres = "proxy.lan";
    r.settings.Port = "3128";
    SaveToINI(path, r.settings, r.modules);
    // ProgIndex ends at the number of module sections written, and CurrentProg points at the first
    // module here.
    EXPECT_EQ(r.modules.ProgIndex, 1);
    EXPECT_EQ(r.modules.CurrentProg, &r.modules.ProgList.Prog(0));
    // UpdateLogProtocol is not written. The old [Main] ProgramDirectory keeps its backslash text,
    // while the module section holds the normalised path. Actualization=1 comes from the module
    // being Selected.
    EXPECT_EQ(dir.Read("Tessivane.ini"), "[Main]\r\n"
                                         "IniVer=2\r\n"
                                         "ProgramDirectory=C:\\Vantora\r\n"
                                         "UpdateModel=Pro\r\n"
                                         "UpdateServerHTTP=kept.example\r\n"
                                         "Server1FTPUser=scrambled\r\n"
                                         "Logging=no\r\n"
                                         "DeleteFiles=yes\r\n"
                                         "UpdateProtocol=FTP\r\n"
                                         "UpdateServer=1\r\n"
                                         "\r\n"
                                         "[Proxy]\r\n"
                                         "Adres=proxy.lan\r\n"
                                         "UseServer=0\r\n"
                                         "Port=3128\r\n"
                                         "Autoryzacja=0\r\n"
                                         "Nazwa=\r\n"
                                         "Haslo=\r\n"
                                         "\r\n"
                                         "[0]\r\n"
                                         "ID=Vantora\r\n"
                                         "Actualization=1\r\n"
                                         "ProgramDirectory=C:/Vantora/\r\n"
                                         "\r\n");
    EXPECT_EQ(Mode(path), fs::perms(0644)); // no password: mode kept

    // Reading back now takes the layout-two path and yields the same single module.
    const Loaded again = Read(path);
    EXPECT_EQ(again.settings.IniVer, 2);
    ASSERT_EQ(again.modules.ProgList.Count(), 1);
    EXPECT_EQ(again.modules.ProgList.Prog(0).ProgramDirectory, "C:/Vantora/");
}

// With own server 3, all four UpdateServer* keys are written. Numbered sections [0] and [1],
// within the module count, are erased and rewritten at the end of the file. [Vantora] and [2],
// beyond the count, stay where they were. [Proxy] is appended after the modules because it was
// absent before.
TEST(ConfigurationTest, SaveRewritesModuleSectionsAndOwnServerKeys) {
    TempFolder dir;
    const std::string path = dir.Write("Tessivane.ini", "[Main]\nIniVer=2\n"
                                                        "[0]\nID=Old\nActualization=1\nNote=x\n"
                                                        "[Vantora]\nID=Vantora\n"
                                                        "[1]\nID=Gone\n"
                                                        "[2]\nID=Beyond\n")
                                 .string();
    TSettings s;
    s.UpdateServer = 3;
    s.UpdateServerFTP = "ftp.own";
    s.UpdateServerFTPPass = "scrambled";
    // What is written is the person's choice, not what the run made of it: Vantora was
    // unselected and its folder moved after the comparison; Kadry, selected, was refused.
    TModules modules;
    // Actualization is written from Selected rather than ActSuccess, and ProgramDirectory from
    // ChosenDirectory. Vantora therefore saves 0 and /srv/v/, and Kadry saves 1 with an empty
    // folder.
    TProg& vantora = modules.ProgList.Add("Vantora");
    vantora.ChosenDirectory = "/srv/v/";
    vantora.ProgramDirectory = "/srv/compared/";
    vantora.ActSuccess = TActSuccess::Selected;
    TProg& kadry = modules.ProgList.Add("Kadry");
    kadry.Selected = true;
    kadry.ActSuccess = TActSuccess::NotSelected;
    SaveToINI(path, s, modules);
    EXPECT_EQ(TIniFile(path).Text(), "[Main]\r\n"
                                     "IniVer=2\r\n"
                                     "DeleteFiles=yes\r\n"
                                     "UpdateProtocol=HTTP\r\n"
                                     "UpdateServer=3\r\n"
                                     "UpdateServerFTP=ftp.own\r\n"
                                     "UpdateServerHTTP=\r\n"
                                     "UpdateServerFTPUser=\r\n"
                                     "UpdateServerFTPPass=scrambled\r\n"
                                     "\r\n"
                                     "[Vantora]\r\nID=Vantora\r\n\r\n"
                                     "[2]\r\nID=Beyond\r\n\r\n"
                                     "[0]\r\nID=Vantora\r\nActualization=0\r\n"
                                     "ProgramDirectory=/srv/v/\r\n\r\n"
                                     "[1]\r\nID=Kadry\r\nActualization=1\r\n"
                                     "ProgramDirectory=\r\n\r\n"
                                     "[Proxy]\r\nUseServer=0\r\nAdres=\r\nPort=\r\n"
                                     "Autoryzacja=0\r\nNazwa=\r\nHaslo=\r\n\r\n");
    EXPECT_EQ(Mode(path), fs::perms(0600)); // holds the own server's password
}

// A confirmed module choice is written on its own: the settings in the file stay as they are.
TEST(ConfigurationTest, ModulesAreSavedWithoutTheSettings) {
    // Only IniVer=2 is added to [Main] and the module sections are appended. DeleteFiles=No keeps
    // its original case, which shows the settings were not rewritten.
    TempFolder dir;
    const auto path = dir.Write("Tessivane.ini", "[Main]\nDeleteFiles=No\nProgramDirectory=/old/\n"
                                                 "[Proxy]\nHaslo=tajne\n");
    fs::permissions(path, fs::perms(0644));
    TModules modules;
    TProg& vantora = modules.ProgList.Add("Vantora");
    vantora.Selected = true;
    vantora.ChosenDirectory = "/opt/vantora/";
    SaveModulesToINI(path.string(), modules);
    EXPECT_EQ(TIniFile(path.string()).Text(),
              "[Main]\r\nDeleteFiles=No\r\nProgramDirectory=/old/\r\n"
              "IniVer=2\r\n\r\n"
              "[Proxy]\r\nHaslo=tajne\r\n\r\n"
              "[0]\r\nID=Vantora\r\nActualization=1\r\n"
              "ProgramDirectory=/opt/vantora/\r\n\r\n");
    EXPECT_EQ(Mode(path), fs::perms(0600)); // holds a password
    // On reading back, Selected comes from Actualization=1, and both ProgramDirectory and
    // ChosenDirectory come from the saved ProgramDirectory.
    const Loaded r = Read(path.string());
    ASSERT_EQ(r.modules.ProgList.Count(), 1);
    EXPECT_TRUE(r.modules.ProgList.Prog(0).Selected);
    EXPECT_EQ(r.modules.ProgList.Prog(0).ProgramDirectory, "/opt/vantora/");
    EXPECT_EQ(r.modules.ProgList.Prog(0).ChosenDirectory, "/opt/vantora/");
}

// The file becomes 0600 when Haslo is set, or when the file already contains Server1FTPPass or
// Server2FTPPass. Otherwise the existing 0644 stays.
TEST(ConfigurationTest, PasswordsMakeTheFileOwnerOnly) {
    const struct {
        const char* file;
        const char* haslo;
        fs::perms mode;
    } cases[] = {
        {"[Main]\n", "", fs::perms(0644)},
        {"[Main]\n", "tajne", fs::perms(0600)},
        {"[Main]\nServer1FTPPass=abc\n", "", fs::perms(0600)},
        {"[Main]\nServer2FTPPass=abc\n", "", fs::perms(0600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + std::string(c.haslo));
        TempFolder dir;
        const auto path = dir.Write("Tessivane.ini", c.file);
        fs::permissions(path, fs::perms(0644));
        TSettings s;
        s.Haslo = c.haslo;
        TModules modules;
        SaveToINI(path.string(), s, modules);
        EXPECT_EQ(Mode(path), c.mode);
    }
}

// 130 modules goes past 128. Every section up to [129] must be written, and must read back with
// its name and as Selected.
TEST(ConfigurationTest, SavesMoreThan128Modules) {
    TempFolder dir;
    const std::string path = (dir.Path() / "Tessivane.ini").string();
    TModules modules;
    for (int i = 0; i < 130; ++i)
        modules.ProgList.Add("M" + std::to_string(i)).Selected = true;
    SaveToINI(path, TSettings{}, modules);
    EXPECT_EQ(modules.ProgIndex, 130);
    const Loaded r = Read(path);
    ASSERT_EQ(r.modules.ProgList.Count(), 130);
    EXPECT_EQ(r.modules.ProgList.Name(129), "M129");
    EXPECT_EQ(r.modules.ProgList.Prog(129).ActSuccess, TActSuccess::Selected);
}

// A directory in the file's place makes the load fail. SaveToINI must throw without touching it,
// so the directory is still there afterwards.
TEST(ConfigurationTest, UnreadableFileIsNotOverwritten) {
    TempFolder dir;
    fs::create_directory(dir.Path() / "Tessivane.ini");
    TModules modules;
    EXPECT_THROW(SaveToINI((dir.Path() / "Tessivane.ini").string(), TSettings{}, modules),
                 std::runtime_error);
    EXPECT_TRUE(fs::is_directory(dir.Path() / "Tessivane.ini"));
}

} // namespace
} // namespace tsv
