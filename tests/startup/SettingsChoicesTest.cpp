/*
 * Tests SaveConfigChoices and SaveProxyChoices on a session whose configuration file lies in a
 * temporary folder and holds one selected module. A save rewrites the file: it raises IniVer,
 * keeps keys the updater does not use and writes the module sections. It also updates the
 * session's settings, applies the proxy to the HTTP client at once and leaves the file readable by
 * its owner alone. A bad proxy port, or a file that cannot be written, leaves both the file and
 * the session as they were. TSaveOutcome::End reports which case happened.
 */
#include "startup/SettingsChoices.h"

#include "engine/Session.h"
#include "startup/IniFile.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

// A session whose configuration file lies in a temporary folder, with one module.
struct SettingsChoicesTest : ::testing::Test {
    test::TempFolder folder;
    test::ScriptedUi ui;
    // The session is built before the constructor body runs. Its IniPath is then pointed into the
    // temporary folder before any test saves.
    TSession session{ui, folder.Dir() + "Tessivane", {}};

    SettingsChoicesTest() {
        session.run.IniPath = folder.Dir() + "Tessivane.ini";
        // IniVer=1 is old on purpose, and UpdateModel is a key the save does not manage. The tests
        // check that the first becomes 2 and the second survives.
        folder.Write("Tessivane.ini", "[Main]\r\nIniVer=1\r\nLogging=no\r\nUpdateModel=7\r\n");
        session.modules.ProgList.Add("Vantora").ProgramDirectory = "/opt/vantora/";
        // Selected, so the save writes the module to section "0".
        session.modules.ProgList.Prog(0).ActSuccess = TActSuccess::Selected;
        session.settings.Adres = "proxy.local";
        session.settings.Port = "3128";
    }
    std::string Ini() const { return folder.Read("Tessivane.ini"); }
    std::string Key(const char* section, const char* key) const {
        return TIniFile(session.run.IniPath).ReadString(section, key, "<none>");
    }
};

TEST_F(SettingsChoicesTest, SavesTheChoicesAndKeepsTheInstallationsOwnServer) {
    struct Case {
        int storedServer;
        bool server1Shown;
        int savedServer;
    };
    // 3 has no button: it is kept. Any other value follows the (fixed) buttons.
    for (const Case c :
         {Case{1, true, 1}, Case{2, false, 2}, Case{3, false, 3}, Case{0, false, 2}}) {
        session.settings.UpdateServer = c.storedServer;
        // Only the installation's own server has an address, and the file must keep it.
        session.settings.UpdateServerHTTP = c.storedServer == 3 ? "127.0.0.1:8080" : "";
        // Flags in order: delete files, use the proxy, FTP rather than HTTP, server 1 chosen.
        const TConfigChoices chosen{false, false, true, c.server1Shown};
        ASSERT_EQ(SaveConfigChoices(chosen, session).End, TSaveOutcome::TEnd::Saved);
        EXPECT_EQ(session.settings.UpdateServer, c.savedServer);
        EXPECT_EQ(Key("Main", "UpdateServer"), std::to_string(c.savedServer));
        if (c.storedServer == 3) {
            EXPECT_EQ(Key("Main", "UpdateServerHTTP"), "127.0.0.1:8080");
        }
    }
    EXPECT_EQ(session.settings.DeleteFiles, "no");
    EXPECT_EQ(session.settings.UpdateProtocol, "FTP");
    EXPECT_EQ(Key("Main", "DeleteFiles"), "no");
    EXPECT_EQ(Key("Main", "UpdateProtocol"), "FTP");
    EXPECT_EQ(Key("Main", "IniVer"), "2");
    EXPECT_EQ(Key("Main", "UpdateModel"), "7"); // what the updater does not know stays
    EXPECT_EQ(Key("0", "ID"), "Vantora");
    EXPECT_EQ(Key("Proxy", "UseServer"), "0");

    // A second save flips deleting and the protocol, showing that both are rewritten and not only
    // set once.
    ASSERT_EQ(SaveConfigChoices({true, false, false, true}, session).End,
              TSaveOutcome::TEnd::Saved);
    EXPECT_EQ(Key("Main", "DeleteFiles"), "yes");
    EXPECT_EQ(Key("Main", "UpdateProtocol"), "HTTP");
}

TEST_F(SettingsChoicesTest, TheProxyTakesEffectAtOnceBothWays) {
    session.settings.Autoryzacja = true;
    session.settings.Nazwa = "jan";
    session.settings.Haslo = "tajne";
    // The proxy is applied to the live HTTP client, so this run already uses it.
    ASSERT_EQ(SaveConfigChoices({true, true, false, true}, session).End, TSaveOutcome::TEnd::Saved);
    EXPECT_TRUE(session.settings.UseServer);
    EXPECT_EQ(Key("Proxy", "UseServer"), "1");
    THttpProxy proxy = session.transfer.IdHTTP.Proxy();
    EXPECT_TRUE(proxy.Enabled);
    EXPECT_EQ(proxy.Host, "proxy.local");
    EXPECT_EQ(proxy.Port, 3128);
    EXPECT_TRUE(proxy.BasicAuth);
    EXPECT_EQ(proxy.User, "jan");
    // The file holds a password: owner-only.
    struct stat st {};
    ASSERT_EQ(::stat(session.run.IniPath.c_str(), &st), 0);
    // Only the permission bits are compared; 0600 means owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Without Autoryzacja the login is off; the name and password the client held stay.
    session.settings.Autoryzacja = false;
    // The same save with Autoryzacja off turns BasicAuth off. The name and password the client
    // held are not cleared.
    ASSERT_EQ(SaveConfigChoices({true, true, false, true}, session).End, TSaveOutcome::TEnd::Saved);
    proxy = session.transfer.IdHTTP.Proxy();
    EXPECT_TRUE(proxy.Enabled);
    EXPECT_FALSE(proxy.BasicAuth);
    EXPECT_EQ(proxy.User, "jan");
    EXPECT_EQ(proxy.Password, "tajne");

    // Switched off, the proxy is off for this run too, not only from the next start.
    ASSERT_EQ(SaveConfigChoices({true, false, false, true}, session).End,
              TSaveOutcome::TEnd::Saved);
    EXPECT_FALSE(session.transfer.IdHTTP.Proxy().Enabled);
    EXPECT_EQ(Key("Proxy", "UseServer"), "0");
}

TEST_F(SettingsChoicesTest, ABadProxyPortSavesNothing) {
    const std::string before = Ini();
    // "31 28" has a space inside the number, which is refused; spaces around it are trimmed.
    for (const char* port : {"", "abc", "0", "65536", "31 28"}) {
        session.settings.Port = port;
        // A copy taken before the failed save, to show that the session keeps its old values.
        const TSettings held = session.settings;
        EXPECT_EQ(SaveConfigChoices({false, true, true, true}, session).End,
                  TSaveOutcome::TEnd::BadProxyPort)
            << port;
        EXPECT_EQ(session.settings.DeleteFiles, held.DeleteFiles);
        EXPECT_EQ(session.settings.UpdateProtocol, held.UpdateProtocol);
        EXPECT_FALSE(session.settings.UseServer);
        EXPECT_FALSE(session.transfer.IdHTTP.Proxy().Enabled);
        EXPECT_EQ(Ini(), before);
    }
    // Without the proxy its port does not matter.
    EXPECT_EQ(SaveConfigChoices({false, false, true, true}, session).End,
              TSaveOutcome::TEnd::Saved);
    EXPECT_EQ(Key("Proxy", "Port"), "31 28");
}

TEST_F(SettingsChoicesTest, AFileThatCannotBeWrittenLeavesTheSessionAsItWas) {
    // A folder in the file's place: nobody, root included, can write it.
    fs::remove(session.run.IniPath);
    fs::create_directory(session.run.IniPath);
    const TSaveOutcome outcome = SaveConfigChoices({false, true, true, true}, session);
    EXPECT_EQ(outcome.End, TSaveOutcome::TEnd::NotWritten);
    EXPECT_NE(outcome.Message.find(session.run.IniPath), std::string::npos) << outcome.Message;
    // The choices asked for "no" and FTP. The session still shows the values it had before.
    EXPECT_EQ(session.settings.DeleteFiles, "yes");
    EXPECT_EQ(session.settings.UpdateProtocol, "HTTP");
    EXPECT_FALSE(session.settings.UseServer);
    EXPECT_FALSE(session.transfer.IdHTTP.Proxy().Enabled);

    // Fields in order: address, port, authentication, name, password.
    const TSaveOutcome proxy = SaveProxyChoices({"other", "8080", true, "ewa", "x"}, session);
    EXPECT_EQ(proxy.End, TSaveOutcome::TEnd::NotWritten);
    EXPECT_EQ(session.settings.Adres, "proxy.local");
    // The session's address and empty name stay, because the failed save applied nothing.
    EXPECT_EQ(session.settings.Nazwa, "");
}

TEST_F(SettingsChoicesTest, TheProxyDialogStoresWhatWasTypedAndLeavesTheProxyAlone) {
    session.settings.Autoryzacja = true;
    session.settings.Nazwa = "jan";
    // Authentication unticked: the name and password are kept; an empty port stays empty.
    ASSERT_EQ(SaveProxyChoices({" host ", "", false, "jan", "tajne"}, session).End,
              TSaveOutcome::TEnd::Saved);
    EXPECT_EQ(session.settings.Adres, " host ");
    EXPECT_EQ(session.settings.Port, "");
    EXPECT_FALSE(session.settings.Autoryzacja);
    EXPECT_EQ(session.settings.Haslo, "tajne");
    // Saving the proxy dialog neither enables the proxy nor touches the HTTP client.
    EXPECT_FALSE(session.settings.UseServer);
    EXPECT_FALSE(session.transfer.IdHTTP.Proxy().Enabled);
    EXPECT_EQ(Key("Proxy", "Adres"), "host"); // the file's syntax trims values
    EXPECT_EQ(Key("Proxy", "Port"), "");
    EXPECT_EQ(Key("Proxy", "Autoryzacja"), "0");
    EXPECT_EQ(Key("Proxy", "Nazwa"), "jan");
    EXPECT_EQ(Key("Proxy", "Haslo"), "tajne");
    struct stat st {};
    ASSERT_EQ(::stat(session.run.IniPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace tsv
