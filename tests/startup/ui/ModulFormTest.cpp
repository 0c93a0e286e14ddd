/*
 * Checks the module dialog directly on a TProgList and once through QtUi. Tests tick, untick and
 * double-click rows of the CheckListBox1 list, answer the folder picker through ModalDriver
 * handlers, and press OK or Anuluj. They then compare the list's Selected, ActSuccess and
 * directory fields with what the dialog was given. The list entries change only when OK is
 * accepted.
 */
#include "startup/ui/ModulForm.h"

#include "common/ui/MessageBox.h"
#include "model/Modules.h"
#include "runs/ui/FolderPickerForm.h"
#include "startup/ui/QtUi.h"
#include "support/TempFolder.h"
#include "support/ui/ModalDriver.h"

#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace tsv {

// findChild returns nullptr when no push button under w has that objectName.
QPushButton* Button(QWidget* w, const char* name) {
    return w->findChild<QPushButton*>(QLatin1String(name));
}

// The module dialog: the check list, the folder picker on a double click or a tick, and OK only
// when every checked module has a folder.
class ModulFormTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { TMessageBox::Reset(); }

    void okWantsAFolderForEveryCheckedModule() {
        test::TempFolder t;
        TProgList list;
        // Three modules: the first selected with a folder, the second with no folder at all, the
        // third unselected but with a chosen folder.
        TProg& vantora = list.Add("Vantora");
        vantora.ChosenDirectory = vantora.ProgramDirectory = "/opt/vantora/";
        vantora.Selected = true;
        vantora.ActSuccess = TActSuccess::Selected;
        list.Add("Nowy");
        list.Add("Trzeci").ChosenDirectory = "/opt/trzeci/";
        test::ModalDriver driver;
        TModulForm form(list, false);
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("Ustawienia modułów"));
        auto* items = form.findChild<QListWidget*>(QStringLiteral("CheckListBox1"));
        QCOMPARE(items->count(), 3);
        QCOMPARE(items->item(1)->text(), QStringLiteral("Nowy"));
        QCOMPARE(items->item(0)->checkState(), Qt::Checked);
        QCOMPARE(items->item(1)->checkState(), Qt::Unchecked);

        // Ticking a module without a folder opens the picker; cancelled, it leaves no folder.
        driver.OnShown(QStringLiteral("TInstallDirForm"), [](QWidget* picker) {
            QTest::mouseClick(Button(picker, "Button2"), Qt::LeftButton);
        });
        items->item(1)->setCheckState(Qt::Checked);
        QCOMPARE(driver.Pending(), std::size_t{0});
        // The third module already has a chosen folder, and the warning that follows names only
        // the second module.
        items->item(0)->setCheckState(Qt::Unchecked);
        items->item(2)->setCheckState(Qt::Checked);

        // OK with a checked module lacking a folder changes nothing at all.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(Button(&form, "btnOK"), Qt::LeftButton);
        const auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Text, QStringLiteral("Proszę ustawić katalog dla modułu Nowy!"));
        QCOMPARE(shown[0].Icon, QMessageBox::Warning);
        QVERIFY(form.isVisible());
        // A refused OK applies none of the ticks: the first module is still selected and the third
        // still NotSelected.
        QVERIFY(!form.ModulesConfigured());
        QVERIFY(list.Prog(0).Selected);
        QCOMPARE(list.Prog(0).ActSuccess, TActSuccess::Selected);
        QCOMPARE(list.Prog(2).ActSuccess, TActSuccess::NotSelected);

        // A double click picks the folder and checks the module; the folder waits for OK.
        driver.OnShown(QStringLiteral("TInstallDirForm"), [&](QWidget* w) {
            // SelectFolder sets the folder in the picker and Button1 accepts it.
            static_cast<TInstallDirForm*>(w)->SelectFolder(QString::fromStdString(t.Dir()));
            QTest::mouseClick(Button(w, "Button1"), Qt::LeftButton);
        });
        const QPoint onName = items->visualItemRect(items->item(1)).center();
        // A double click as the window system delivers it: a click, then the double click.
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, onName);
        QTest::mouseDClick(items->viewport(), Qt::LeftButton, {}, onName);
        QCOMPARE(driver.Pending(), std::size_t{0});
        QCOMPARE(items->item(1)->checkState(), Qt::Checked);
        // The chosen folder is held by the dialog; the list entry keeps its empty ChosenDirectory
        // until OK.
        QVERIFY(list.Prog(1).ChosenDirectory.empty());

        QTest::mouseClick(Button(&form, "btnOK"), Qt::LeftButton);
        QVERIFY(!form.isVisible());
        // Now every checked module has a folder, so OK closes the dialog and all pending changes
        // land at once: the first is deselected, the second gets the picked folder in both
        // directory fields, the third becomes Selected.
        QVERIFY(form.ModulesConfigured());
        QVERIFY(!form.ForLaterRuns());
        QCOMPARE(list.Prog(0).ActSuccess, TActSuccess::NotSelected);
        QVERIFY(!list.Prog(0).Selected);
        QCOMPARE(list.Prog(1).ActSuccess, TActSuccess::Selected);
        QCOMPARE(list.Prog(1).ProgramDirectory, t.Dir());
        QCOMPARE(list.Prog(1).ChosenDirectory, t.Dir());
        QCOMPARE(list.Prog(2).ActSuccess, TActSuccess::Selected);
    }

    // Enter or F2 on a row chooses its folder; Cancel keeps nothing of what was chosen.
    void aFolderIsChosenFromTheKeyboardAndCancelKeepsNothing() {
        test::TempFolder t;
        TProgList list;
        TProg& vantora = list.Add("Vantora");
        vantora.ChosenDirectory = vantora.ProgramDirectory = "/opt/vantora/";
        vantora.Selected = true;
        test::ModalDriver driver;
        TModulForm form(list, true);
        form.show();
        auto* items = form.findChild<QListWidget*>(QStringLiteral("CheckListBox1"));
        items->setFocus();
        // F2 and Return each open the picker on the current row, the first one here, and the
        // dialog stays open after each.
        for (const auto key : {Qt::Key_F2, Qt::Key_Return}) {
            bool picked = false;
            driver.OnShown(QStringLiteral("TInstallDirForm"), [&](QWidget* w) {
                picked = true;
                static_cast<TInstallDirForm*>(w)->SelectFolder(QString::fromStdString(t.Dir()));
                QTest::mouseClick(Button(w, "Button1"), Qt::LeftButton);
            });
            QTest::keyClick(items, key);
            QVERIFY(picked);
            QVERIFY(form.isVisible());
        }
        // The row's tool tip shows the chosen folder while the dialog is open; Anuluj then leaves
        // the list's ChosenDirectory at its old value.
        QCOMPARE(items->item(0)->toolTip(), QString::fromStdString(t.Dir()));
        QTest::mouseClick(Button(&form, "btnAnuluj"), Qt::LeftButton);
        QCOMPARE(list.Prog(0).ChosenDirectory, std::string("/opt/vantora/"));
    }

    void cancelledThroughTheUiTheModulesAreNotConfigured() {
        TProgList list;
        list.Add("Nowy");
        test::ModalDriver driver;
        driver.OnShown(QStringLiteral("TModulForm"), [](QWidget* w) {
            QTest::mouseClick(Button(w, "btnAnuluj"), Qt::LeftButton);
        });
        QtUi ui;
        // A cancelled dialog gives false, not an empty optional.
        QCOMPARE(ui.ConfigureModules(list), std::optional<bool>(false));
    }
};

} // namespace tsv

QTEST_MAIN(tsv::ModulFormTest)
#include "ModulFormTest.moc"
