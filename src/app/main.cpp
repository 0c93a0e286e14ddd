/*
 * Turns the arguments after the program path into words and answers --help, -h or --version from
 * the first two at once with status 0. Otherwise it hands the words to the windowed run when the
 * build has the GUI and a display is present, or else to the headless run. main catches anything
 * thrown, reports it in Polish on stderr and returns status 1.
 */
#include "app/Headless.h"
#include "platform/Environment.h"

#if TESSIVANE_WITH_GUI
#include "app/ui/Windowed.h"
#endif

#include <cstdio>
#include <exception>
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

int Run(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // Only the first two words are checked: "task --help" prints the usage, but "a b --help" does
    // not.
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
#if TESSIVANE_WITH_GUI
    // A windowed build without a display also runs headless.
    if (tsv::platform::HasDisplay())
        return tsv::RunWithWindows(argc, argv, words);
#endif
    return tsv::RunHeadless(words);
}

} // namespace

int main(int argc, char** argv) {
    // Whatever escapes the run is a fault of the program: say so and fail, never end silently.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr,
                     "Tessivane: Błąd: Wystąpił nieoczekiwany błąd programu Tessivane: %s\n",
                     e.what());
    } catch (...) {
        std::fputs("Tessivane: Błąd: Wystąpił nieoczekiwany błąd programu Tessivane.\n", stderr);
    }
    return 1;
}
