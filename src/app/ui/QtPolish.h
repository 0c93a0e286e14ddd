#pragma once

class QTranslator;

namespace tsv {

// Loads Qt's own Polish texts ("Tak", "Nie", "Anuluj", the file dialogs) into `translator` from
// the copy built into the program and installs it. No package on the user's machine decides the
// language. False when the built-in copy cannot be read (a build without it is broken).
bool InstallQtPolish(QTranslator& translator);

} // namespace tsv
