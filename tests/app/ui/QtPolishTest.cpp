/*
 * Checks that Qt's standard button and dialog texts come out in Polish from a translation
 * catalogue compiled into the program's resources. InstallQtPolish is given a translator, and the
 * test reads the loaded file path to confirm it starts with the resource prefix rather than a path
 * on disk.
 */
#include "app/ui/QtPolish.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

namespace tsv {

// Qt's own texts come from the catalogue built into the program, whatever the machine holds.
class QtPolishTest : public QObject {
    Q_OBJECT
private slots:
    void qtsOwnButtonsSpeakPolishFromTheBuiltInCatalogue() {
        QTranslator translator;
        QVERIFY(InstallQtPolish(translator));
        QVERIFY2(translator.filePath().startsWith(QStringLiteral(":/")),
                 qPrintable(translator.filePath()));
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Tak"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Nie"));
        // Cancel carries no accelerator in the catalogue, unlike Yes and No.
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Anuluj"));
        QCOMPARE(QFileDialog::tr("New Folder"), QStringLiteral("Nowy katalog"));
        // Removed again so the installed translator does not reach other code in the same process.
        QCoreApplication::removeTranslator(&translator);
    }
};

} // namespace tsv

QTEST_MAIN(tsv::QtPolishTest)
#include "QtPolishTest.moc"
