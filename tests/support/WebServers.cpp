/*
 * Locates PHP, php-fpm and nginx on the system and starts them as child processes on a free
 * loopback port. PhpBuiltinServer runs `php -S` through /usr/bin/env so that the given variables
 * reach it, and it logs into a file made with mkstemp that the destructor deletes. NginxWithPhpFpm
 * writes a php-fpm configuration and starts php-fpm, then waits for its socket. Only after that
 * does it write an nginx configuration naming that socket as its upstream, and it waits for nginx
 * to accept connections. Each constructor throws std::runtime_error with whatever logs exist when
 * its server does not come up within twenty seconds.
 */
#include "support/WebServers.h"

#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace tsv::test {

namespace fs = std::filesystem;

namespace {

// Returns the first candidate this process may execute, or an empty string, which the lookups
// below pass on as "missing".
std::string Installed(const std::vector<std::string>& candidates) {
    for (const auto& path : candidates)
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    return {};
}

// Polls every 20 ms until the path exists and returns false once the deadline has passed; the
// caller takes the appearance of php-fpm's socket file as its sign of readiness.
bool WaitForFile(const fs::path& path, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A missing file reads as empty, so start-up failure messages can gather logs that a server which
// failed may never have written.
std::string ReadIfAny(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) ? ReadFile(path) : std::string();
}

} // namespace

std::string PhpBinary() {
    return Installed({"/usr/bin/php"});
}

// Any /usr/sbin entry whose name starts with php-fpm matches; with several, the last one the
// unordered directory iteration yields wins, and an unreadable folder gives an empty string.
std::string PhpFpmBinary() {
    std::string found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/sbin", ec))
        if (entry.path().filename().string().starts_with("php-fpm"))
            found = entry.path().string();
    return found;
}

std::string NginxBinary() {
    return Installed({"/usr/sbin/nginx"});
}

PhpBuiltinServer::PhpBuiltinServer(const fs::path& docroot,
                                   const std::map<std::string, std::string>& env) {
    // mkstemp creates the file and fills in the X's; the descriptor is closed at once because only
    // the name is handed to the child.
    char pattern[] = "/tmp/tsvphp-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::close(fd);
    logPath_ = pattern;
    port_ = FreeLoopbackPort();
    // env sets each NAME=value before it runs php, so the server gets the variables without this
    // process's own environment changing.
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& [name, value] : env)
        argv.push_back(name + "=" + value);
    for (const std::string& a :
         {PhpBinary(), std::string("-S"), "127.0.0.1:" + std::to_string(port_), std::string("-t"),
          docroot.string()})
        argv.push_back(a);
    process_ = std::make_unique<ChildProcess>(argv, logPath_);
    // Readiness means the port accepts connections; on timeout the log written so far becomes part
    // of the exception message.
    if (!WaitForListener(port_, std::chrono::seconds(20)))
        throw std::runtime_error("php -S did not start: " + Log());
}

PhpBuiltinServer::~PhpBuiltinServer() {
    // The child is destroyed before the log file it writes to is unlinked.
    process_.reset();
    ::unlink(logPath_.c_str());
}

std::string PhpBuiltinServer::Log() const {
    return ReadIfAny(logPath_);
}

NginxWithPhpFpm::NginxWithPhpFpm(const fs::path& work, const std::string& serverBody)
    : work_(work) {
    // When running as root, both configurations get explicit root user lines, and php-fpm also
    // needs --allow-to-run-as-root.
    const bool root = ::geteuid() == 0;
    // The temp folder holds nginx's body, proxy, fastcgi, uwsgi and scgi temporary folders, so
    // that nginx writes only under work_.
    fs::create_directories(work_ / "temp");
    // With daemonize = no, php-fpm stays in the foreground as the child process; it uses a static
    // pool of two workers, and socket mode 0600 limits the socket to the owning user.
    WriteFile(work_ / "fpm.conf", "[global]\n"
                                  "pid = " +
                                      (work_ / "fpm.pid").string() +
                                      "\n"
                                      "error_log = " +
                                      (work_ / "fpm.log").string() +
                                      "\n"
                                      "daemonize = no\n"
                                      "[tessivane]\n" +
                                      std::string(root ? "user = root\ngroup = root\n" : "") +
                                      "listen = " + (work_ / "fpm.sock").string() +
                                      "\n"
                                      "listen.mode = 0600\n"
                                      "pm = static\n"
                                      "pm.max_children = 2\n");
    std::vector<std::string> fpmArgs = {PhpFpmBinary(), "--nodaemonize",
                                        "--fpm-config", (work_ / "fpm.conf").string(),
                                        "--prefix",     work_.string()};
    if (root)
        fpmArgs.push_back("--allow-to-run-as-root");
    fpm_ = std::make_unique<ChildProcess>(fpmArgs, (work_ / "fpm.stderr").string());
    // php-fpm must already be listening when nginx starts, because nginx's upstream points at this
    // socket; on failure the message joins php-fpm's stderr and its error log.
    if (!WaitForFile(work_ / "fpm.sock", std::chrono::seconds(20)))
        throw std::runtime_error("php-fpm did not start: " + ReadIfAny(work_ / "fpm.stderr") +
                                 ReadIfAny(work_ / "fpm.log"));

    // The port is chosen only once php-fpm is up, and it then goes into the listen line.
    port_ = FreeLoopbackPort();
    const std::string temp = (work_ / "temp").string();
    // "daemon off" keeps nginx as the child process, and serverBody is inserted word for word
    // after the listen line, so its locations can pass requests to tessivane_php.
    WriteFile(work_ / "nginx.conf", std::string(root ? "user root root;\n" : "") +
                                        "worker_processes 1;\n"
                                        "daemon off;\n"
                                        "pid " +
                                        (work_ / "nginx.pid").string() +
                                        ";\n"
                                        "error_log " +
                                        (work_ / "error.log").string() +
                                        " info;\n"
                                        "events { worker_connections 256; }\n"
                                        "http {\n"
                                        "  access_log " +
                                        (work_ / "access.log").string() +
                                        ";\n"
                                        "  client_body_temp_path " +
                                        temp +
                                        "/body;\n"
                                        "  proxy_temp_path " +
                                        temp +
                                        "/proxy;\n"
                                        "  fastcgi_temp_path " +
                                        temp +
                                        "/fastcgi;\n"
                                        "  uwsgi_temp_path " +
                                        temp +
                                        "/uwsgi;\n"
                                        "  scgi_temp_path " +
                                        temp +
                                        "/scgi;\n"
                                        "  default_type application/octet-stream;\n"
                                        "  upstream tessivane_php { server unix:" +
                                        (work_ / "fpm.sock").string() +
                                        "; }\n"
                                        "  server {\n"
                                        "    listen 127.0.0.1:" +
                                        std::to_string(port_) + ";\n" + serverBody +
                                        "\n  }\n"
                                        "}\n");
    // -p puts nginx's prefix at work_, and -e sets the error log from the very start, so early
    // errors also land in error.log.
    nginx_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{NginxBinary(), "-p", work_.string(), "-e",
                                 (work_ / "error.log").string(), "-c",
                                 (work_ / "nginx.conf").string()},
        (work_ / "nginx.stderr").string());
    if (!WaitForListener(port_, std::chrono::seconds(20)))
        throw std::runtime_error("nginx did not start: " + ReadIfAny(work_ / "nginx.stderr") +
                                 ErrorLog());
}

NginxWithPhpFpm::~NginxWithPhpFpm() {
    // nginx is stopped before the php-fpm it forwards to.
    nginx_.reset();
    fpm_.reset();
}

std::string NginxWithPhpFpm::ErrorLog() const {
    return ReadIfAny(work_ / "error.log");
}

} // namespace tsv::test
