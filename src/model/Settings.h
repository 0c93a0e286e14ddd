#pragma once

#include <string>

namespace tsv {

// The in-memory settings, named after their configuration keys. Filled once at start-up from
// "Tessivane.ini"; the settings dialogs change them and save them back with SaveToINI.
struct TSettings {
    // [Main]
    int IniVer = 1;                      // not kept by the program; chooses the layout when reading
    std::string Logging = "yes";         // lower-cased
    std::string DeleteFiles = "yes";     // lower-cased
    std::string UpdateProtocol = "HTTP"; // upper-cased
    std::string UpdateLogProtocol = "HTTP"; // upper-cased; UpdateProtocol when empty
    int UpdateServer = 1;
    bool UpdateServerPassive = true;
    std::string UpdateServerHTTP;    // server 3 only
    std::string UpdateServerFTP;     // server 3 only
    std::string UpdateServerFTPUser; // server 3 only, scrambled as stored
    std::string UpdateServerFTPPass; // server 3 only, scrambled as stored
    std::string UserID;              // as written by the installation; empty when absent

    // [Main], read always and never written by SaveToINI: the endpoints of servers 1 and 2 and
    // their FTP logins (scrambled), the remote log host, the maker's signing key and what the
    // verification of releases and HTTPS servers rests on. No credential is compiled in; the
    // defaults are placeholders. An HTTP host may begin with "https://".
    std::string Server1HTTP = "update.example.com";
    std::string Server1FTP = "ftp.update.example.com";
    std::string Server1FTPUser;
    std::string Server1FTPPass;
    std::string Server2Host = "update2.example.com";
    std::string Server2FTPUser;
    std::string Server2FTPPass;
    std::string LogServer = "log.example.com"; // host of the remote log script, optionally :port
    std::string UpdatePublicKey;               // minisign public key (base64 line)
    // With UpdatePublicKey: a server without signed manifests is still used (migration aid).
    bool AllowUnsignedModules = false;
    std::string CAFile; // PEM file of the authorities HTTPS servers are checked against
    // HTTP downloads that run at a time (1 to kMaxParallelDownloads); 1: strictly one after
    // another. FTP always fetches one file at a time.
    int ParallelDownloads = 4;
    static constexpr int kMaxParallelDownloads = 16;
    // Seconds an automatic run waits for another run of the updater to end before it gives up.
    int RunLockWait = 600;
    static constexpr int kMaxRunLockWait = 24 * 60 * 60;

    // [Proxy]
    bool UseServer = false;
    std::string Adres;
    std::string Port; // kept as text, read as a number when applied
    bool Autoryzacja = false;
    std::string Nazwa;
    std::string Haslo;
};

} // namespace tsv
