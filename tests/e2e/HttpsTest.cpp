// The real updater against an HTTPS update server: nginx with certificates that openssl makes in
// the test, a trusted one, one of an authority nobody trusts and one for another name.
#include "support/RunProcess.h"
#include "support/TestHttpServer.h"
#include "support/TinyProxy.h"
#include "support/UpdateSite.h"
#include "support/WebServers.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace tsv {
namespace {

namespace fs = std::filesystem;

// Root of the source tree, from which the shipped nginx tree snippet is included.
const fs::path kSource = TESSIVANE_SOURCE_DIR;
const std::string kOpenssl = "/usr/bin/openssl";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ASSERT_EQ in a void helper only returns from the helper: the failure is recorded, and the caller
// goes on.
void Openssl(std::vector<std::string> args) {
    args.insert(args.begin(), kOpenssl);
    const auto r = test::RunProcess(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// A key and a certificate `name`.pem for the subject alternative names `san`: signed by the
// test's authority (ca.pem), or by itself.
void MakeCertificate(const fs::path& dir, const std::string& name, const std::string& san,
                     bool byAuthority) {
    // Turns a file name into its full path inside dir.
    const auto p = [&](const std::string& file) { return (dir / file).string(); };
    // A fresh unencrypted P-256 key is made with every certificate.
    const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
    // A self-signed certificate is written by req directly with -x509. Otherwise req writes a
    // request that the test's authority signs next.
    std::vector<std::string> args = {"req"};
    if (!byAuthority)
        args.push_back("-x509");
    args.insert(args.end(), key.begin(), key.end());
    args.insert(args.end(),
                {"-keyout", p(name + ".key"), "-out", p(name + (byAuthority ? ".csr" : ".pem")),
                 "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + san});
    Openssl(args);
    // Without -copy_extensions, signing would drop the request's subjectAltName, and no
    // certificate would carry the name checked by the client.
    if (byAuthority)
        Openssl({"x509", "-req", "-in", p(name + ".csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                 "-CAcreateserial", "-days", "2", "-copy_extensions", "copyall", "-out",
                 p(name + ".pem")});
}

class HttpsTest : public ::testing::Test {
protected:
    // Skipping in SetUp skips the whole test, so no case runs without nginx and openssl.
    void SetUp() override {
        if (test::NginxBinary().empty() || !fs::exists(kOpenssl))
            GTEST_SKIP() << "nginx or openssl is not installed (scripts/deps installs them)";
        const fs::path certs = site.Folder().Path() / "certs";
        fs::create_directories(certs);
        // The test's own authority: certificates signed by it are trusted only when its ca.pem is
        // given as CAFile.
        Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", (certs / "ca.key").string(), "-out",
                 (certs / "ca.pem").string(), "-days", "2", "-subj", "/CN=Tessivane Test CA"});
        // trusted has the right names and the right signer, othername has the right signer but
        // only other.example, and selfsigned has the right names but no signer.
        MakeCertificate(certs, "trusted", "IP:127.0.0.1,DNS:localhost", true);
        MakeCertificate(certs, "othername", "DNS:other.example", true);
        MakeCertificate(certs, "selfsigned", "IP:127.0.0.1,DNS:localhost", false);
        caFile = (certs / "ca.pem").string();

        site.ReleaseFile("Vantora", "readme.txt", "Vantora 2.0\n");
        site.Publish("Vantora", "2.0");
        std::string servers;
        // One TLS server per certificate, each on its own free loopback port and each serving the
        // same tree through the shipped snippet.
        for (const char* name : {"trusted", "othername", "selfsigned"}) {
            const int port = test::FreeLoopbackPort();
            ports[name] = port;
            servers += "  server {\n    listen 127.0.0.1:" + std::to_string(port) +
                       " ssl;\n    ssl_certificate " + (certs / name).string() +
                       ".pem;\n    ssl_certificate_key " + (certs / name).string() +
                       ".key;\n    root " + site.Tree().string() + ";\n    include " +
                       (kSource / "tools/server/deploy/nginx/tessivane-tree.conf").string() +
                       ";\n  }\n";
        }
        // ports is a map, so the ports are listed in name order.
        std::vector<int> all;
        for (const auto& [name, port] : ports)
            all.push_back(port);
        nginx = std::make_unique<test::Nginx>(site.Folder().Path() / "nginx", servers, all);
    }

    // at() throws for a name that has no server.
    std::string Https(const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(ports.at(name));
    }

    // Updates and reports both go to the given server, and more is appended after them as further
    // configuration lines.
    void Configure(const std::string& server, const std::string& more) const {
        site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + server + "\r\nLogServer=" + server +
                           "\r\n" + more,
                       {"Vantora"});
    }

    test::UpdateSite site;
    std::map<std::string, int> ports;
    std::string caFile;
    // Declared last, so it is destroyed before site, and nginx stops before the site's folders go
    // away.
    std::unique_ptr<test::Nginx> nginx;
};

TEST_F(HttpsTest, ATrustedCertificateServesTheUpdateDirectlyAndThroughTheProxy) {
    // A direct run that trusts the test's authority through CAFile.
    Configure(Https("trusted"), "CAFile=" + caFile + "\r\n");
    auto r = site.Run();
    ASSERT_EQ(r.exitCode, 0) << r.err << site.Log() << nginx->ErrorLog();
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "readme.txt"), "Vantora 2.0\n");
    // The report went to the HTTPS receiver as well (which has no script here).
    EXPECT_TRUE(Contains(nginx->AccessLog(), "GET /Tessivane/log.php?filename=1234-56_"));

    // The file is removed so the second run must fetch it again, this time through the proxy.
    fs::remove(site.ModuleDir("Vantora") / "readme.txt");
    // A proxy that requires the user jan and the password proxy-haslo; the configuration below
    // gives the same credentials.
    test::TinyProxy proxy(site.Folder().Path(), "jan", "proxy-haslo");
    Configure(Https("trusted"), "CAFile=" + caFile +
                                    "\r\n[Proxy]\r\nUseServer=1\r\nAdres=127.0.0.1" +
                                    "\r\nPort=" + std::to_string(proxy.Port()) +
                                    "\r\nAutoryzacja=1\r\nNazwa=jan\r\nHaslo=proxy-haslo\r\n");
    r = site.Run();
    ASSERT_EQ(r.exitCode, 0) << r.err << site.Log() << proxy.Log();
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "readme.txt"), "Vantora 2.0\n");
    // A CONNECT in the proxy's log shows that the HTTPS traffic was tunnelled through it.
    EXPECT_TRUE(Contains(proxy.Log(), "CONNECT")) << proxy.Log();
}

TEST_F(HttpsTest, AServerThatCannotProveItsNameGetsNoRequestAnswered) {
    const struct {
        const char* server;
        bool caFile;
        const char* why; // the reason, in Polish: no text of libcurl's reaches the log
    } cases[] = {
        {"selfsigned", true, "jest podpisany sam przez siebie"},
        {"othername", true, "wystawiono dla innej nazwy serwera"},
        // Without CAFile only the system's trust store counts, and it does not know the test's
        // authority.
        {"trusted", false, "nie jest podpisany przez zaufany urząd certyfikacji"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        // The log is removed before each case, so each log holds only that case's run.
        fs::remove(site.App() / "Tessivane.log");
        Configure(Https(c.server), c.caFile ? "CAFile=" + caFile + "\r\n" : "");
        const auto r = site.Run();
        EXPECT_EQ(r.exitCode, 1);
        const std::string log = site.Log();
        // Each refusal must give the server address and its own reason in Polish.
        EXPECT_TRUE(Contains(log, "Błąd: Nie można zweryfikować certyfikatu serwera " +
                                      Https(c.server) + " (" + c.why + ")!"))
            << log;
        // No English libcurl text may reach the log.
        EXPECT_FALSE(Contains(log, "certificate")) << log;
        // No request was answered, so nothing was installed.
        EXPECT_FALSE(fs::exists(site.ModuleDir("Vantora") / "readme.txt"));
    }
}

} // namespace
} // namespace tsv
