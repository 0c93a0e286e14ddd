// Tessivane.ini: its encoding detected (byte-order marks, UTF-8, Windows-1250), its lines read,
// and the settings and modules taken from it as start-up takes them.
#include "FuzzInput.h"
#include "model/Modules.h"
#include "model/Settings.h"
#include "startup/Configuration.h"
#include "startup/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const TIniFile ini = TIniFile::FromBytes(fuzz::Text(data, size));
    TSettings settings;
    ReadSettings(ini, settings);
    TProgList modules;
    BuildModulesFromConfiguration(ini, settings, "/opt/tessivane/", modules);
    (void)HoldsPassword(ini);
    for (const auto& section : ini.SectionNames())
        (void)ini.ReadInteger(section, "Actualization", 0);
    // What is written back reads back the same.
    const std::string text = ini.Text();
    fuzz::Check(TIniFile::FromBytes(text).Text() == text, "the text written reads back whole");
    return 0;
}
