#include "app/ui/MainForm.h"

#include "common/ui/MessageBox.h"
#include "engine/Session.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

namespace tsv {

// The main window's own answers to a person, through the message box seam.
class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { TMessageBox::Reset(); }

    void exitAsksFirstAndRemovesTheTemporaryFolderOnlyOnYes() {
        test::TempFolder folder;
        test::ScriptedUi ui;
        TSession session(ui, folder.Dir() + "Tessivane", {});
        session.run.TempDir = folder.Dir() + "temp_tsd/";
        std::filesystem::create_directories(session.run.TempDir + "0");
        TMainForm form(session);
        form.show();
        auto* exit = form.findChild<QPushButton*>(QStringLiteral("btnWyjscie"));
        QVERIFY(exit != nullptr);

        TMessageBox::SetNextAnswer(QMessageBox::No);
        QTest::mouseClick(exit, Qt::LeftButton);
        QVERIFY(form.isVisible());
        QVERIFY(std::filesystem::exists(session.run.TempDir));

        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(exit, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QVERIFY(!std::filesystem::exists(session.run.TempDir));

        const auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[0].Text, QStringLiteral("Na pewno chcesz zakończyć?"));
        QCOMPARE(shown[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    }

    void aClickOnTheInfoSpotShowsTheDebugSummary() {
        test::ScriptedUi ui;
        TSession session(ui, "/opt/tessivane/Tessivane", {});
        session.run.UserID = "1234-56";
        TMainForm form(session);
        form.show();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(form.findChild<QLabel*>(QStringLiteral("lblInfo")), Qt::LeftButton);
        const auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(shown[0].Text.contains(QStringLiteral("UserID = 1234/56\r")));
    }
};

} // namespace tsv

QTEST_MAIN(tsv::MainFormTest)
#include "MainFormTest.moc"
