// A failure says what failed and why, in Polish and naming the address: a server that is down, a
// proxy that refuses or wants a login, a redirect, an HTTP status. No text of the transfer
// library reaches the log or the report.
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tsv {
namespace {

using test::TestHttpServer;

// Declared ahead so that Case::configure can take the fixture by reference.
struct SayWhatFailedTest;

// Fill also replaces "{closed}" with the closed port's address.
struct Case {
    const char* name;
    // The configuration's [Main] keys, then maybe a [Proxy] section.
    std::function<std::string(SayWhatFailedTest&)> configure;
    std::vector<std::string> lines; // consecutive lines of the log; "{server}", "{proxy}" filled in
    bool reported;                  // the report reaches the server and carries the lines too
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

struct SayWhatFailedTest : ::testing::TestWithParam<Case> {
    test::UpdateSite site;
    TestHttpServer server{site.Tree()};
    // A port the cases use as a server or proxy that refuses connections.
    test::ClosedPort closed;
    // Created only by a case that needs a second server acting as a proxy; it stays alive for the
    // whole run.
    std::unique_ptr<TestHttpServer> proxy;
    // Set by Proxy() and read by Fill. It stays empty when no proxy is configured.
    std::string proxyAddress;

    // Release, publication and Update.ver are written before any case's configure runs.
    SayWhatFailedTest() {
        site.ReleaseFile("Vantora", "a.txt", "A2");
        site.Publish("Vantora", "2.0");
        site.Folder().Write("tree/Tessivane/Update.ver", "1.00\r\n0\r\n");
    }

    // The log server is always the fixture's server, so reports can arrive even when the update
    // address refuses connections.
    std::string Server(const std::string& address) const {
        return "UpdateServer=3\r\nUpdateServerHTTP=" + address +
               "\r\nLogServer=" + server.Address() + "\r\n";
    }
    std::string Closed() const { return "127.0.0.1:" + std::to_string(closed.Port()); }
    std::string Proxy(const std::string& address) {
        proxyAddress = address;
        const auto colon = address.rfind(':');
        return "[Proxy]\r\nUseServer=1\r\nAdres=" + address.substr(0, colon) +
               "\r\nPort=" + address.substr(colon + 1) + "\r\n";
    }

    std::string Fill(std::string line) const {
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{server}", server.Address()},
              {"{closed}", Closed()},
              {"{proxy}", proxyAddress}}) {
            for (auto at = line.find(key); at != std::string::npos; at = line.find(key))
                line.replace(at, key.size(), value);
        }
        return line;
    }
};

TEST_P(SayWhatFailedTest, TheLogSaysWhatFailedAndWhy) {
    const Case& c = GetParam();
    site.Configure(c.configure(*this), {"Vantora"});

    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = site.Log();
    // The filled lines are joined with CRLF and searched as one block, so they must appear
    // consecutively and in this order.
    std::string expected;
    for (const std::string& line : c.lines)
        expected += Fill(line) + "\r\n";
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n---\n" << log;
    // "onnect" catches both "Connect" and "connect" in the transfer library's texts.
    for (const char* english : {"HTTP/1.1", "onnect", "Could", "resolve", "Failed"})
        EXPECT_EQ(log.find(english), std::string::npos) << english << " in\n" << log;

    std::string message;
    // If several reports arrived, the last one's message is kept.
    for (const auto& request : server.Requests())
        if (request.path == "/Tessivane/log.php")
            message = request.params.at("message");
    if (!c.reported)
        return;
    // Encodes the expected block the way the report carries it. For example, "a b\r\n" becomes
    // "a!sp!b!br!".
    std::string sent = expected;
    for (auto at = sent.find(' '); at != std::string::npos; at = sent.find(' '))
        sent.replace(at, 1, "!sp!");
    for (auto at = sent.find("\r\n"); at != std::string::npos; at = sent.find("\r\n"))
        sent.replace(at, 2, "!br!");
    EXPECT_NE(message.find(sent), std::string::npos) << message;
}

const Case kCases[] = {
    {"AServerThatIsDown",
     [](SayWhatFailedTest& t) { return t.Server(t.Closed()); },
     {"Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu Tessivane!",
      "Przyczyna: serwer {closed} odmówił połączenia."},
     true},
    {"AProxyThatRefuses",
     [](SayWhatFailedTest& t) { return t.Server(t.server.Address()) + t.Proxy(t.Closed()); },
     {"Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu Tessivane!",
      "Przyczyna: serwer proxy {proxy} odmówił połączenia."},
     false},
    {"AProxyThatWantsALogin",
     [](SayWhatFailedTest& t) {
         t.proxy = std::make_unique<TestHttpServer>(t.site.Tree());
         t.proxy->RequireProxyLogin(TestHttpServer::ProxyLogin::Basic);
         return t.Server(t.server.Address()) + t.Proxy(t.proxy->Address());
     },
     {"Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu Tessivane!",
      "Przyczyna: serwer proxy {proxy} wymaga logowania (HTTP 407)."},
     false},
    {"ARedirect",
     [](SayWhatFailedTest& t) {
         // The log must name the redirect's target and say that redirects are not followed.
         t.server.SetFault("/Tessivane/Update.ver", TestHttpServer::Fault::Status, 302);
         return t.Server(t.server.Address());
     },
     {"Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu Tessivane!",
      "Przyczyna: serwer {server} przekierowuje do http://elsewhere.example//Tessivane/"
      "Update.ver (HTTP 302), a przekierowania nie są wykonywane."},
     true},
    {"AFileTheServerDoesNotHave",
     [](SayWhatFailedTest& t) {
         // Only the file download fails. The log then adds a third line saying the update was not
         // completed.
         t.server.SetFault("/Tessivane/Vantora/files/a.txt", TestHttpServer::Fault::Status, 404);
         return t.Server(t.server.Address());
     },
     {"Błąd: Nieokreślony błąd podczas pobierania pliku /Tessivane/Vantora/files/a.txt!",
      "Przyczyna: serwer {server} odpowiedział kodem HTTP 404.",
      "Błąd: Aktualizacja nie została zakończona!"},
     true},
};

// Each test is named after its Case's name.
INSTANTIATE_TEST_SUITE_P(Transfers, SayWhatFailedTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tsv
