#include "app/ui/QtPolish.h"

#include <QCoreApplication>
#include <QTranslator>

// The catalogue lives in a static library: the linker keeps it only when asked by name (and the
// name must be declared outside any namespace).
static void InitQtPolishResource() {
    Q_INIT_RESOURCE(QtPolish);
}

namespace tsv {

bool InstallQtPolish(QTranslator& translator) {
    InitQtPolishResource();
    if (!translator.load(QStringLiteral(":/tessivane/i18n/qtbase_pl.qm")))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

} // namespace tsv
