/*
 * Maps the configuration file to TSettings and the module list, and writes them back. ReadSettings
 * takes each key from Main or Proxy, falling back to a default-constructed TSettings, and
 * normalises case and numeric ranges. BuildModulesFromConfiguration chooses between the one-module
 * layout and one section per module by IniVer. Both save functions go through WriteModules, which
 * always writes the per-module layout. They then save with owner-only permissions whenever any of
 * four password keys is non-empty.
 */
#include "startup/Configuration.h"

#include "common/Paths.h"
#include "common/Text.h"

#include <algorithm>
#include <cstdint>

namespace tsv {
namespace {

constexpr const char* kMain = "Main";
constexpr const char* kProxy = "Proxy";

} // namespace

void ReadSettings(const TIniFile& ini, TSettings& s) {
    // Every absent key takes its fallback from these defaults.
    const TSettings def;

    s.Logging = ToLower(ini.ReadString(kMain, "Logging", def.Logging));
    s.DeleteFiles = ToLower(ini.ReadString(kMain, "DeleteFiles", def.DeleteFiles));

    s.UseServer = ini.ReadBool(kProxy, "UseServer", def.UseServer);
    s.Adres = ini.ReadString(kProxy, "Adres", def.Adres);
    s.Port = ini.ReadString(kProxy, "Port", def.Port);
    s.Autoryzacja = ini.ReadBool(kProxy, "Autoryzacja", def.Autoryzacja);
    s.Nazwa = ini.ReadString(kProxy, "Nazwa", def.Nazwa);
    s.Haslo = ini.ReadString(kProxy, "Haslo", def.Haslo);

    // A file without IniVer counts as the one-module layout.
    s.IniVer = ini.ReadInteger(kMain, "IniVer", 1);

    s.UpdateProtocol = ToUpper(ini.ReadString(kMain, "UpdateProtocol", "HTTP"));
    s.UpdateLogProtocol = ToUpper(ini.ReadString(kMain, "UpdateLogProtocol", ""));
    // An absent or empty log protocol follows the update protocol, so "ftp" alone makes both
    // "FTP".
    if (s.UpdateLogProtocol.empty())
        s.UpdateLogProtocol = s.UpdateProtocol;

    s.UpdateServer = ini.ReadInteger(kMain, "UpdateServer", def.UpdateServer);
    s.UpdateServerPassive = ini.ReadBool(kMain, "UpdateServerPassive", def.UpdateServerPassive);

    // The fields are cleared first, so values from an earlier read cannot survive when
    // UpdateServer is not 3.
    s.UpdateServerHTTP.clear();
    s.UpdateServerFTP.clear();
    s.UpdateServerFTPUser.clear();
    s.UpdateServerFTPPass.clear();
    if (s.UpdateServer == 3) {
        s.UpdateServerHTTP = ini.ReadString(kMain, "UpdateServerHTTP", "");
        s.UpdateServerFTP = ini.ReadString(kMain, "UpdateServerFTP", "");
        s.UpdateServerFTPUser = ini.ReadString(kMain, "UpdateServerFTPUser", "");
        s.UpdateServerFTPPass = ini.ReadString(kMain, "UpdateServerFTPPass", "");
    }

    // Installation-specific endpoints and logins; the installation writes them, we never do.
    s.UserID = ini.ReadString(kMain, "UserID", def.UserID);
    s.Server1HTTP = ini.ReadString(kMain, "Server1HTTP", def.Server1HTTP);
    s.Server1FTP = ini.ReadString(kMain, "Server1FTP", def.Server1FTP);
    s.Server1FTPUser = ini.ReadString(kMain, "Server1FTPUser", def.Server1FTPUser);
    s.Server1FTPPass = ini.ReadString(kMain, "Server1FTPPass", def.Server1FTPPass);
    s.Server2Host = ini.ReadString(kMain, "Server2Host", def.Server2Host);
    s.Server2FTPUser = ini.ReadString(kMain, "Server2FTPUser", def.Server2FTPUser);
    s.Server2FTPPass = ini.ReadString(kMain, "Server2FTPPass", def.Server2FTPPass);
    s.LogServer = ini.ReadString(kMain, "LogServer", def.LogServer);
    s.UpdatePublicKey = ini.ReadString(kMain, "UpdatePublicKey", def.UpdatePublicKey);
    s.AllowUnsignedModules = ini.ReadBool(kMain, "AllowUnsignedModules", def.AllowUnsignedModules);
    s.CAFile = ini.ReadString(kMain, "CAFile", def.CAFile);
    s.ParallelDownloads =
        std::clamp(ini.ReadInteger(kMain, "ParallelDownloads", def.ParallelDownloads), 1,
                   TSettings::kMaxParallelDownloads);
    // Negative waits become 0.
    s.RunLockWait = std::clamp(ini.ReadInteger(kMain, "RunLockWait", def.RunLockWait), 0,
                               TSettings::kMaxRunLockWait);
}

void BuildModulesFromConfiguration(const TIniFile& ini, const TSettings& s,
                                   const std::string& exeDir, TProgList& list) {
    if (s.IniVer == 1) {
        TProg prog;
        prog.ProgramDirectory = IsDir(ini.ReadString(kMain, "ProgramDirectory", exeDir));
        prog.ActSuccess = TActSuccess::Selected;
        prog.Selected = true;
        prog.ChosenDirectory = prog.ProgramDirectory;
        list.Add(kMainModuleName, std::move(prog));
        return;
    }
    for (const std::string& section : ini.SectionNames()) {
        const std::string lower = ToLower(section);
        // Main and Proxy are skipped in any letter case. Every other section is taken as a module,
        // whatever its name.
        if (lower == "main" || lower == "proxy")
            continue;
        TProg prog;
        prog.ProgramDirectory = IsDir(ini.ReadString(section, "ProgramDirectory", exeDir));
        // The stage is a signed 8-bit value; larger numbers keep their low byte.
        const int lowByte = ini.ReadInteger(section, "Actualization", 0) & 0xFF;
        // Worked examples: 255 becomes -1, and 300 becomes 300 & 0xFF = 44.
        prog.ActSuccess = static_cast<TActSuccess>(static_cast<std::int8_t>(lowByte));
        // Any stage other than NotSelected leaves the module selected.
        prog.Selected = prog.ActSuccess != TActSuccess::NotSelected;
        prog.ChosenDirectory = prog.ProgramDirectory;
        // A section without ID adds a module with an empty name.
        list.Add(ini.ReadString(section, "ID", ""), std::move(prog));
    }
}

bool HoldsPassword(const TIniFile& ini) {
    return !ini.ReadString(kProxy, "Haslo", "").empty() ||
           !ini.ReadString(kMain, "UpdateServerFTPPass", "").empty() ||
           !ini.ReadString(kMain, "Server1FTPPass", "").empty() ||
           !ini.ReadString(kMain, "Server2FTPPass", "").empty();
}

namespace {

// The modules in the per-module layout, one section per position, as the person chose them:
// what a run made of a module (refused, failed, up to date) is not a choice and is not written.
void WriteModules(TIniFile& ini, TModules& modules) {
    // Writing IniVer 2 makes the next read use the per-module layout, even when the file was in
    // the old one.
    ini.WriteInteger(kMain, "IniVer", 2);
    // Positions are plain numbers, so any count of modules is written.
    const int count = modules.ProgList.Count();
    // Each numbered section is emptied before it is rewritten, so keys left there by an earlier
    // save do not survive.
    for (int i = 0; i < count; ++i)
        ini.EraseSection(std::to_string(i));
    for (int i = 0; i < count; ++i) {
        const TProg& prog = modules.Select(i);
        const std::string section = std::to_string(i);
        ini.WriteString(section, "ID", modules.ProgList.Name(i));
        ini.WriteInteger(section, "Actualization", prog.Selected ? 1 : 0);
        ini.WriteString(section, "ProgramDirectory", prog.ChosenDirectory);
    }
    modules.ProgIndex = count;
}

} // namespace

void SaveModulesToINI(const std::string& iniPath, TModules& modules) {
    TIniFile ini(iniPath);
    WriteModules(ini, modules);
    // HoldsPassword looks at the edited file, so passwords already stored keep it owner-only even
    // when only the modules change.
    ini.Save(HoldsPassword(ini));
}

void SaveToINI(const std::string& iniPath, const TSettings& s, TModules& modules) {
    TIniFile ini(iniPath);
    WriteModules(ini, modules);

    // Logging and the installation keys are not written, so their lines stay as the file had them.
    ini.WriteString(kMain, "DeleteFiles", s.DeleteFiles);
    ini.WriteString(kMain, "UpdateProtocol", s.UpdateProtocol);
    ini.WriteInteger(kMain, "UpdateServer", s.UpdateServer);
    // For any other server choice the own-server lines already in the file are left untouched.
    if (s.UpdateServer == 3) {
        ini.WriteString(kMain, "UpdateServerFTP", s.UpdateServerFTP);
        ini.WriteString(kMain, "UpdateServerHTTP", s.UpdateServerHTTP);
        ini.WriteString(kMain, "UpdateServerFTPUser", s.UpdateServerFTPUser);
        ini.WriteString(kMain, "UpdateServerFTPPass", s.UpdateServerFTPPass);
    }

    ini.WriteBool(kProxy, "UseServer", s.UseServer);
    ini.WriteString(kProxy, "Adres", s.Adres);
    ini.WriteString(kProxy, "Port", s.Port);
    ini.WriteBool(kProxy, "Autoryzacja", s.Autoryzacja);
    ini.WriteString(kProxy, "Nazwa", s.Nazwa);
    ini.WriteString(kProxy, "Haslo", s.Haslo);

    // When no password remains, Save keeps the file's existing mode, so clearing the passwords
    // does not widen access.
    ini.Save(HoldsPassword(ini));
}

} // namespace tsv
