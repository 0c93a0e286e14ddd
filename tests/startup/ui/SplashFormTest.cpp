/*
 * Checks that QtUi, once given the splash window as its status surface, passes the version line,
 * status text and gauge values on to it.
 */
#include "startup/ui/SplashForm.h"

#include "startup/ui/QtUi.h"

#include <QProgressBar>
#include <QtTest>

namespace tsv {

// The splash window is all a person sees of an automatic run: its lines must follow the run.
class SplashFormTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheRunThroughTheUi() {
        TSplashForm splash;
        QCOMPARE(splash.Title(), QStringLiteral("Trwa aktualizacja oprogramowania..."));
        QCOMPARE(splash.VersionLine(), QStringLiteral("Tessivane"));
        QCOMPARE(splash.size(), QSize(419, 71));

        QtUi ui;
        ui.SetStatusSurface(&splash, &splash);
        ui.SetVersionLine("Tessivane ver. 1.83");
        ui.SetStatus("Pobieranie pliku łódź.txt");
        QCOMPARE(splash.VersionLine(), QStringLiteral("Tessivane ver. 1.83"));
        QCOMPARE(splash.Status(), QStringLiteral("Pobieranie pliku łódź.txt"));

        // The sizes are passed already divided by 1024: 5 000 000 000 / 1024 = 4 882 812 (the .5
        // is dropped) and 4 000 000 000 / 1024 = 3 906 250, both within int range though the byte
        // counts are not.
        ui.ShowGauge(5'000'000'000 / 1024);
        ui.SetGaugePosition(4'000'000'000 / 1024);
        auto* gauge = splash.findChild<QProgressBar*>();
        QVERIFY(gauge != nullptr);
        QVERIFY(!gauge->isHidden());
        QCOMPARE(gauge->maximum(), 4'882'812);
        QCOMPARE(gauge->value(), 3'906'250);
        ui.HideGauge();
        QVERIFY(gauge->isHidden());
    }
};

} // namespace tsv

QTEST_MAIN(tsv::SplashFormTest)
#include "SplashFormTest.moc"
