/*
 * Runs THttpClient through proxies. One is a TinyProxy with a login in front of the test server;
 * the other is a test server that demands Basic or Digest proxy login. The tests check what
 * reaches the server (a Via header, never the proxy login), that a refusal fails with the proxy's
 * status line, that turning the proxy off reaches the server directly, and that the login is sent
 * up front once the first challenge is met.
 */
#include "engine/transfer/HttpClient.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"
#include "support/TinyProxy.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

using namespace std::chrono_literals;

class ProxyTest : public ::testing::Test {
protected:
    ProxyTest() : server(served.Path()), proxy(work.Path(), "jan", "tajne") {
        served.Write("Tessivane/Update.ver", "1.05");
        served.Write("Vantora/a.dll", std::string(20'000, 'a'));
        TClientOptions options;
        options.ConnectTimeout = 5s;
        options.StallTimeout = 5s;
        client = std::make_unique<THttpClient>(options);
        client->SetServerAddress(server.Address());
    }

    THttpProxy Proxy(const std::string& password) const {
        return {true, "127.0.0.1", proxy.Port(), true, "jan", password};
    }

    test::TempFolder served;
    test::TempFolder work;
    test::TempFolder local;
    test::TestHttpServer server;
    test::TinyProxy proxy;
    std::unique_ptr<THttpClient> client;
};

// Both the memory fetch and the file fetch must arrive carrying the proxy's Via header, and
// neither may pass Proxy-Authorization on to the server.
TEST_F(ProxyTest, EveryRequestGoesThroughTheProxyWithItsLogin) {
    client->SetProxy(Proxy("tajne"));
    std::string body;
    TTransferResult r = client->FetchToMemory("/Tessivane/Update.ver", body);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(body, "1.05");
    r = client->FetchToFile("Vantora/a.dll", local.Dir() + "a.dll", 20'000);
    ASSERT_TRUE(r.Ok()) << r.Message;

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        const auto via = request.headers.find("Via");
        ASSERT_NE(via, request.headers.end()) << request.path;
        EXPECT_NE(via->second.find("tinyproxy"), std::string::npos);
        // The proxy login stays between us and the proxy.
        EXPECT_EQ(request.headers.count("Proxy-Authorization"), 0u);
    }
}

TEST_F(ProxyTest, WrongProxyPasswordIsATransferErrorWithTheStatusLine) {
    client->SetProxy(Proxy("zle"));
    std::string body;
    const TTransferResult r = client->FetchToMemory("/Tessivane/Update.ver", body);
    EXPECT_EQ(r.Failure, TFailure::TransferError);
    // tinyproxy answers a wrong login with 401, a missing one with 407.
    EXPECT_TRUE(r.Message == "HTTP/1.0 401 Unauthorized" ||
                r.Message == "HTTP/1.0 407 Proxy Authentication Required")
        << r.Message;
    // The message gives the status line but never the password.
    EXPECT_EQ(r.Message.find("zle"), std::string::npos);
    EXPECT_TRUE(body.empty());
    // No recorded request shows the proxy refused without forwarding anything.
    EXPECT_TRUE(server.Requests().empty());

    // Without a login the proxy refuses too; with the proxy off the server is reached directly.
    THttpProxy noLogin = Proxy("");
    noLogin.BasicAuth = false;
    client->SetProxy(noLogin);
    EXPECT_EQ(client->FetchToMemory("/Tessivane/Update.ver", body).Failure,
              TFailure::TransferError);
    // An empty setting turns the proxy off. The server's first request, the only one that reached
    // it, then has no Via, so it came directly.
    client->SetProxy({});
    ASSERT_TRUE(client->FetchToMemory("/Tessivane/Update.ver", body).Ok());
    EXPECT_EQ(server.Requests().at(0).headers.count("Via"), 0u);
}

// A proxy that wants a login answers the first request with 407; once its scheme is known the
// login goes with every request at once, also after the connection was closed.
TEST(ProxyLoginTest, OnlyTheFirstRequestMeetsAChallenge) {
    using Login = test::TestHttpServer::ProxyLogin;
    for (const Login scheme : {Login::Basic, Login::Digest}) {
        const std::string name = scheme == Login::Basic ? "Basic " : "Digest ";
        SCOPED_TRACE(name);
        test::TempFolder served;
        served.Write("Tessivane/Update.ver", "1.05");
        served.Write("Vantora/a.dll", "a");
        test::TestHttpServer proxy(served.Path());
        proxy.RequireProxyLogin(scheme);
        THttpClient client;
        client.SetServerAddress("update.example.com");
        client.SetProxy({true, "127.0.0.1", proxy.Port(), true, "jan", "tajne"});

        std::string body;
        // Three rounds of two fetches, with Disconnect after each, give six requests plus the
        // single challenged one, seven in all. From the second on, each must carry the scheme's
        // login, and never the password in clear.
        for (int i = 0; i < 3; ++i) {
            const TTransferResult r = client.FetchToMemory("/Tessivane/Update.ver", body);
            ASSERT_TRUE(r.Ok()) << r.Message;
            ASSERT_TRUE(client.FetchToMemory("/Vantora/a.dll", body).Ok());
            client.Disconnect(); // the index and list fetches close the connection
        }
        EXPECT_EQ(body, "a");
        EXPECT_EQ(proxy.ProxyChallenges(), 1);
        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 7u);
        // Through the proxy, the request target is the absolute URL built from the configured
        // server address.
        EXPECT_EQ(requests[1].target, "http://update.example.com/Tessivane/Update.ver");
        for (std::size_t i = 1; i < requests.size(); ++i) {
            const std::string login = requests[i].headers.find("Proxy-Authorization")->second;
            EXPECT_TRUE(login.starts_with(name)) << login;
            EXPECT_EQ(login.find("tajne"), std::string::npos);
        }
        // Requests 1 and 2 form the first round and request 3 follows Disconnect, so its new
        // remote port shows a new connection that still met no second challenge.
        EXPECT_NE(requests[1].remotePort, requests[3].remotePort) << "Disconnect closed it";
    }
}
} // namespace
} // namespace tsv
