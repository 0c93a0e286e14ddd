#include "platform/Environment.h"
#include "runs/ui/MainForm.h"
#include "startup/HeadlessUi.h"
#include "startup/TempDir.h"
#include "startup/Updater.h"
#include "startup/ui/QtUi.h"
#include "startup/ui/SplashForm.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Użycie: Tessivane [słowo] [słowo]\n"
    "\n"
    "Aktualizuje programy zapisane w pliku Tessivane.ini obok programu.\n"
    "\n"
    "Słowa (brane są tylko dwa pierwsze):\n"
    "  task        aktualizacja automatyczna, bez kreatora (zadanie harmonogramu)\n"
    "  selfupdate  tylko pobranie nowej wersji programu Tessivane\n"
    "  debug       pokazywanie błędów połączenia z numerem kroku\n"
    "  upd         kreator od razu przechodzi do pierwszego kroku\n"
    "  --help      ten opis\n"
    "  --version   wersja programu\n"
    "\n"
    "Kod wyjścia: 0 gdy aktualizacja przebiegła bez błędu, 1 gdy wystąpił błąd.\n";

int RunHeadless(const std::vector<std::string>& words) {
    tsv::HeadlessUi ui(tsv::platform::StderrIsTerminal());
    tsv::TUpdater updater(ui, tsv::platform::ExecutablePath(), words);
    if (updater.FormCreate() == tsv::TStartOutcome::Terminate)
        return updater.ExitCode();
    // The wizard needs a screen; an unattended run is what can be done without one.
    std::fputs("Tessivane: kreator wymaga ekranu (DISPLAY); do aktualizacji bez ekranu "
               "użyj słowa task.\n",
               stderr);
    tsv::RemoveTempDir(updater.run);
    return 1;
}

int RunWithWindows(int argc, char** argv, const std::vector<std::string>& words) {
    QApplication app(argc, argv);
    auto* splash = new tsv::TSplashForm;
    splash->show();
    splash->repaint();
    QApplication::processEvents();
    QApplication::setApplicationName(QStringLiteral("Tessivane"));

    tsv::QtUi ui;
    ui.SetSplash(splash);
    tsv::TUpdater updater(ui, tsv::platform::ExecutablePath(), words);
    const auto outcome = updater.FormCreate();
    delete splash;
    if (outcome == tsv::TStartOutcome::Terminate)
        return updater.ExitCode();

    tsv::TMainForm mainForm(updater);
    ui.SetStatusSink([&mainForm](const QString& text) { mainForm.SetStatus(text); });
    mainForm.show();
    const int loop = QApplication::exec();
    return loop != 0 ? loop : updater.ExitCode();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    for (std::size_t i = 0; i < words.size() && i < 2; ++i) {
        if (words[i] == "--help" || words[i] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (words[i] == "--version") {
            std::printf("Tessivane %s\n", TESSIVANE_FILE_VERSION);
            return 0;
        }
    }
    if (!tsv::platform::HasDisplay())
        return RunHeadless(words);
    return RunWithWindows(argc, argv, words);
}
