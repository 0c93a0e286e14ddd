/*
 * Tests that UnscrambleText XORs each character with its position counted from 1, and that
 * SetServer copies the endpoints of server 1, 2 or 3 into the transfer's HTTP address and FTP
 * login. The fixture fills every server's fields and stores the FTP credentials scrambled, so the
 * cases can expect the plain text SetServer recovers. The proxy tests show three things: proxy
 * settings reach the HTTP client only, a bad port makes SetServer return false with a warning, and
 * switching the proxy or its authentication off leaves what the client already holds.
 */
#include "startup/ServerSettings.h"

#include "support/ScriptedUi.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(ServerSettingsTest, UnscrambleTextXorsEachCharacterWithItsPosition) {
    // Worked: 'd' 0x64 ^ 1 = 0x65 'e', 'o' 0x6F ^ 2 = 0x6D 'm', 'g' 0x67 ^ 3 = 0x64 'd'. Applying
    // it twice gives the input back.
    EXPECT_EQ(UnscrambleText("dog"), "emd");
    EXPECT_EQ(UnscrambleText("emd"), "dog");
    EXPECT_EQ(UnscrambleText(""), "");
    // Polish letters are one UTF-16 unit each; the function stays its own inverse even where
    // the result is no ordinary character.
    for (const char* text : {"Zażółć gęślą jaźń", "hasło\x7f", "\xF0\x9F\x98\x80x", "\x01\x02"})
        EXPECT_EQ(UnscrambleText(UnscrambleText(text)), text) << text;
    // Two equal letters come out different, each XORed with its own position. The XOR works on
    // whole characters, not on their UTF-8 bytes.
    EXPECT_EQ(UnscrambleText("łł"), "Ńŀ"); // U+0142 ^ 1, U+0142 ^ 2
}

class SetServerTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so ui and run already exist when transfer and
    // reporter take them. Moving those fields below would hand them unbuilt objects.
    SetServerTest() : transfer(ui), reporter(ui, run) {
        run.TaskMode = true;
        s.Server1HTTP = "update.example.com";
        s.Server1FTP = "ftp.update.example.com:2121";
        // Credentials are kept scrambled, as the configuration holds them. The cases compare plain
        // text, so SetServer must unscramble them.
        s.Server1FTPUser = UnscrambleText("user-one1");
        s.Server1FTPPass = UnscrambleText("pass-one1");
        s.Server2Host = "update2.example.com";
        s.Server2FTPUser = UnscrambleText("user-two");
        s.Server2FTPPass = UnscrambleText("pass-two");
        s.UpdateServerHTTP = "127.0.0.1:8080/mirror";
        s.UpdateServerFTP = "127.0.0.1:2121";
        s.UpdateServerFTPUser = UnscrambleText("own");
        s.UpdateServerFTPPass = UnscrambleText("ownpass");
    }

    test::ScriptedUi ui;
    TRunState run;
    TTransfer transfer;
    TReporter reporter;
    TSettings s;
};

TEST_F(SetServerTest, ChoosesTheEndpointsOfTheServer) {
    struct Case {
        int server;
        bool passive;
        const char* http;
        const char* ftp;
        const char* user;
        const char* password;
    };
    // Server 2 has a single host that serves both HTTP and FTP, and it takes no separate FTP
    // address. Server 3 is the installation's own endpoints.
    const Case cases[] = {
        {1, true, "update.example.com", "ftp.update.example.com:2121", "user-one1", "pass-one1"},
        {2, false, "update2.example.com", "update2.example.com", "user-two", "pass-two"},
        {3, false, "127.0.0.1:8080/mirror", "127.0.0.1:2121", "own", "ownpass"},
    };
    for (const Case& c : cases) {
        s.UpdateServer = c.server;
        s.UpdateServerPassive = c.passive;
        // One transfer is reused across the cases, so each case also checks that a later call
        // overwrites every endpoint the previous server set.
        EXPECT_TRUE(SetServer(s, transfer, reporter));
        EXPECT_EQ(transfer.ServerAddress(), c.http);
        EXPECT_EQ(transfer.IdFTP.Login().Host, c.ftp);
        EXPECT_EQ(transfer.IdFTP.Login().User, c.user);
        EXPECT_EQ(transfer.IdFTP.Login().Password, c.password);
        EXPECT_EQ(transfer.IdFTP.Login().Passive, c.passive);
    }
    // The fixture sets no proxy, so after all three servers the proxy stays disabled and nothing
    // is reported.
    EXPECT_FALSE(transfer.IdHTTP.Proxy().Enabled);
    EXPECT_TRUE(reporter.ErrorList.empty());
}

TEST_F(SetServerTest, HttpsConcernsTheHttpClientOnly) {
    s.UpdateServer = 2;
    s.Server2Host = "HTTPS://update2.example.com:8443";
    s.CAFile = "/etc/tessivane/ca.pem";
    ASSERT_TRUE(SetServer(s, transfer, reporter));
    EXPECT_EQ(transfer.ServerAddress(), "HTTPS://update2.example.com:8443");
    // The FTP host drops the scheme, matched here in upper case, but keeps the port. The CA file
    // goes to the HTTP client alone.
    EXPECT_EQ(transfer.IdFTP.Login().Host, "update2.example.com:8443");
    EXPECT_EQ(transfer.IdHTTP.CaFile(), "/etc/tessivane/ca.pem");
}

TEST_F(SetServerTest, AnUnknownServerChangesNoEndpoint) {
    // 0 and 4 lie just outside 1..3. A fresh transfer for each shows that nothing at all is filled
    // in.
    for (int server : {0, 4}) {
        TTransfer fresh(ui);
        s.UpdateServer = server;
        SetServer(s, fresh, reporter);
        EXPECT_EQ(fresh.ServerAddress(), "");
        EXPECT_EQ(fresh.IdFTP.Login().Host, "");
    }
    s.UpdateServer = 2;
    SetServer(s, transfer, reporter);
    // An unknown number after a known one keeps the endpoints the known one set.
    s.UpdateServer = 7;
    SetServer(s, transfer, reporter);
    EXPECT_EQ(transfer.ServerAddress(), "update2.example.com");
}

TEST_F(SetServerTest, ProxySettingsApplyToHttpOnly) {
    s.UseServer = true;
    s.Adres = "proxy.example.com";
    s.Port = "3128";
    s.Autoryzacja = true;
    s.Nazwa = "jan";
    s.Haslo = "tajne";
    ASSERT_TRUE(SetServer(s, transfer, reporter));
    THttpProxy p = transfer.IdHTTP.Proxy();
    EXPECT_TRUE(p.Enabled);
    EXPECT_EQ(p.Host, "proxy.example.com");
    EXPECT_EQ(p.Port, 3128);
    EXPECT_TRUE(p.BasicAuth);
    EXPECT_EQ(p.User, "jan");
    EXPECT_EQ(p.Password, "tajne");

    // Authentication off: the login is no longer sent, the stored one stays.
    s.Autoryzacja = false;
    s.Nazwa = "inny";
    ASSERT_TRUE(SetServer(s, transfer, reporter));
    p = transfer.IdHTTP.Proxy();
    EXPECT_FALSE(p.BasicAuth);
    EXPECT_EQ(p.User, "jan");

    // Proxy switched off: left as it is until the next start.
    s.UseServer = false;
    ASSERT_TRUE(SetServer(s, transfer, reporter));
    EXPECT_TRUE(transfer.IdHTTP.Proxy().Enabled);
    EXPECT_TRUE(reporter.ErrorList.empty());
}

TEST_F(SetServerTest, ABadProxyPortWarnsAndLeavesTheProxyOff) {
    s.UpdateServer = 1;
    s.UseServer = true;
    s.Adres = "proxy.example.com";
    // Empty, non-digit, trailing letters, negative, zero, above 65535 and too large for an int:
    // each is refused.
    for (const char* port : {"", "abc", "80a", "-1", "0", "65536", "$50", "99999999999"}) {
        // Cleared each pass, so back() is the warning for this port alone.
        reporter.ErrorList.clear();
        s.Port = port;
        EXPECT_FALSE(SetServer(s, transfer, reporter)) << port;
        EXPECT_FALSE(transfer.IdHTTP.Proxy().Enabled);
        EXPECT_EQ(reporter.ErrorList.back(), kBadProxyPortWarning);
    }
    // The endpoints are set all the same.
    EXPECT_EQ(transfer.ServerAddress(), "update.example.com");
    // Spaces around the number are accepted: " 8080 " gives port 8080.
    s.Port = " 8080 ";
    EXPECT_TRUE(SetServer(s, transfer, reporter));
    EXPECT_EQ(transfer.IdHTTP.Proxy().Port, 8080);
}

} // namespace
} // namespace tsv
