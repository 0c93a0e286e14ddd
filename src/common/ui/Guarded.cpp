#include "common/ui/Guarded.h"

#include "common/ui/MessageBox.h"

#include <cstdio>
#include <cstdlib>

namespace tsv {

void FailUnexpectedly(QWidget* parent, const char* what) {
    const QString text = QStringLiteral("Błąd: Wystąpił nieoczekiwany błąd programu Tessivane: ") +
                         QString::fromUtf8(what);
    std::fprintf(stderr, "Tessivane: %s\n", text.toUtf8().constData());
    TMessageBox::Show(parent, QMessageBox::Critical, QStringLiteral("Błąd programu Tessivane"),
                      text);
    // A step may still be running below this slot in a nested event loop: end at once rather
    // than let it go on. Files on disk are always whole (old or new).
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace tsv
