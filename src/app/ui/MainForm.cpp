#include "app/ui/MainForm.h"

#include "common/ui/BusyScope.h"
#include "common/ui/Guarded.h"
#include "common/ui/MessageBox.h"
#include "common/ui/QtText.h"
#include "engine/Session.h"
#include "reporting/StatusTexts.h"
#include "startup/ServerSettings.h"
#include "ui_MainForm.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>

// The resources live in a static library: the linker keeps them only when asked by name (and
// the name must be declared outside any namespace).
static void InitTessivaneResources() {
    Q_INIT_RESOURCE(Tessivane);
}

namespace tsv {

void InitWindowResources() {
    InitTessivaneResources();
}

namespace {

// How long Exit waits for a step to stand still (its transfers end at their next progress event,
// at least about once a second) before it leaves the step's state alone.
constexpr std::chrono::milliseconds kStopWait{1500};

} // namespace

TMainForm::TMainForm(TSession& session, TBackgroundWork& work, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), session_(session), work_(work),
      ui_(std::make_unique<::Ui::TMainForm>()), relay_(work, *this),
      // The settings reach the transfer clients on this thread, as the settings dialog's do, while
      // the step waits: the window reads them (the debug box) whenever it likes.
      wizard_(session, relay_,
              [this] {
                  work_.OnWindow([this] {
                      SetServer(session_.settings, session_.transfer, session_.reporter);
                  });
              }),
      processEnd_([] {
          std::fflush(nullptr);
          std::_Exit(0);
      }) {
    InitWindowResources();
    ui_->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    // uic needs identifiers; the pages carry the numbers of the steps that show them.
    ui_->Page1->setObjectName(QStringLiteral("1"));
    ui_->Page2->setObjectName(QStringLiteral("2"));
    ui_->Page4->setObjectName(QStringLiteral("4"));
    ui_->Page5->setObjectName(QStringLiteral("5"));
    ui_->Notebook->setCurrentWidget(ui_->Page1);
    ui_->ListView1->setColumnWidth(0, 104);
    ui_->ListView1->setColumnWidth(1, 140);
    ui_->ListView1->header()->setSectionsClickable(false);
    ui_->lblWersjaClient->setText(Q(session_.run.ProgramVersionText));

    ui_->lblInfo->installEventFilter(this);
    // A left press on the window's background parts moves the window (it has no title bar).
    for (QWidget* w : {static_cast<QWidget*>(ui_->MainPanel), static_cast<QWidget*>(ui_->Notebook),
                       static_cast<QWidget*>(ui_->Panel1), ui_->memWelcome->viewport()})
        w->installEventFilter(this);

    connect(ui_->btnDalej, &QPushButton::clicked, this, &TMainForm::btnDalejClick);
    connect(ui_->btnCofnij, &QPushButton::clicked, this, &TMainForm::btnCofnijClick);
    connect(ui_->btnUstawienia, &QPushButton::clicked, this, &TMainForm::btnUstawieniaClick);
    connect(ui_->btnWyjscie, &QPushButton::clicked, this, &QWidget::close);
    WriteToMemo();
    ui_->btnDalej->setFocus();
}

TMainForm::~TMainForm() {
    work_.Shutdown();
}

void TMainForm::WriteToMemo() {
    QStringList lines;
    for (const auto& line : WelcomeText())
        lines << QString::fromStdString(line);
    ui_->memWelcome->setPlainText(lines.join(QLatin1Char('\n')));
    QTextCursor all(ui_->memWelcome->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignCenter);
    all.mergeBlockFormat(centred);
}

void TMainForm::lblInfoClick() {
    const QString text = QString::fromStdString(
        DebugInfoText(session_.settings, session_.run, session_.transfer.ServerAddress()));
    TMessageBox::Show(this, QMessageBox::Information, QStringLiteral("Tessivane"), text);
    FocusDefaultButton();
}

void TMainForm::FocusDefaultButton() {
    // Set while a dialog still holds the keyboard, it takes effect when the window is active again.
    if (ui_->btnDalej->isVisible() && ui_->btnDalej->isEnabled())
        ui_->btnDalej->setFocus();
}

void TMainForm::Step(TWizardCode code) {
    // A click or Enter that arrives while a step runs (before its buttons are disabled) is not
    // a second step.
    if (work_.Busy() || dialogOpen_)
        return;
    work_.Start([this, code] { wizard_.WizardStep(code); },
                [this](const std::exception_ptr& failure) {
                    if (failure)
                        Guarded(this, [&failure] { std::rethrow_exception(failure); });
                    emit StepEnded();
                });
}

void TMainForm::btnDalejClick() {
    Step(TWizardCode::Next);
}

void TMainForm::btnCofnijClick() {
    Step(TWizardCode::Back);
}

void TMainForm::SetSettingsDialogFactory(TSettingsDialogFactory factory) {
    settingsDialog_ = std::move(factory);
}

void TMainForm::btnUstawieniaClick() {
    // Without a settings dialog attached (tests of the wizard alone) the button does nothing.
    if (!settingsDialog_)
        return;
    // Between steps only: the dialog changes the settings the steps use.
    if (work_.Busy())
        return;
    Guarded(this, [this] {
        const TBusyScope open(dialogOpen_);
        if (!open)
            return;
        if (auto dialog = settingsDialog_(session_, this))
            dialog->exec();
    });
    FocusDefaultButton();
}

void TMainForm::SetProcessEnd(std::function<void()> end) {
    processEnd_ = std::move(end);
}

QString TMainForm::Status() const {
    return ui_->lblMainBlack->text();
}

void TMainForm::SetStatus(const QString& text) {
    ui_->lblMainBlack->setText(text);
}

void TMainForm::ShowGauge(qint64 maxKb) {
    ui_->Gauge->setRange(0, static_cast<int>(std::min<qint64>(maxKb, INT_MAX)));
    ui_->Gauge->setValue(0);
    ui_->Gauge->show();
}

void TMainForm::SetGaugePosition(qint64 kb) {
    ui_->Gauge->setValue(static_cast<int>(std::min<qint64>(kb, ui_->Gauge->maximum())));
}

void TMainForm::HideGauge() {
    ui_->Gauge->hide();
    ui_->Gauge->setValue(0);
}

void TMainForm::ShowPage(std::string_view name) {
    if (auto* page = ui_->Notebook->findChild<QWidget*>(Q(name), Qt::FindDirectChildrenOnly))
        ui_->Notebook->setCurrentWidget(page);
}

void TMainForm::SetWizardButtons(bool enabled) {
    // Disabled, Next would hand the focus on to Exit, and an Enter pressed during the step would
    // ask to end the program: the window keeps the focus instead.
    if (!enabled && ui_->btnDalej->hasFocus())
        setFocus();
    ui_->btnCofnij->setEnabled(enabled);
    ui_->btnDalej->setEnabled(enabled);
    ui_->btnUstawienia->setEnabled(enabled);
    if (enabled)
        ui_->btnDalej->setFocus();
}

void TMainForm::SetBusy(bool busy) {
    ui_->Animation->Stop();
    ui_->Animation1->Stop();
    if (!busy)
        return;
    if (ui_->Notebook->currentWidget() == ui_->Page2)
        ui_->Animation->Start();
    else if (ui_->Notebook->currentWidget() == ui_->Page4)
        ui_->Animation1->Start();
}

void TMainForm::ClearResults() {
    ui_->ListView1->clear();
    ui_->gbWyniki->hide();
}

void TMainForm::AddResult(std::string_view module, std::string_view version,
                          std::string_view newFiles) {
    // The check marks only show what is listed: every listed module is updated, so neither a
    // click nor Space may take one away.
    auto* row = new QTreeWidgetItem(ui_->ListView1, {Q(module), Q(version), Q(newFiles)});
    row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Checked);
}

void TMainForm::ShowResults() {
    ui_->gbWyniki->show();
}

void TMainForm::SetEndText(std::string_view text) {
    ui_->lblKoniec->setText(Q(text));
}

void TMainForm::ShowFinish() {
    ui_->btnCofnij->hide();
    ui_->btnWyjscie->hide();
    ui_->btnUstawienia->hide();
    ui_->btnDalej->setText(QStringLiteral("&Zakończ"));
    ui_->btnDalej->setFocus();
}

void TMainForm::EndApplication() {
    ending_ = true;
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (ending_) {
        event->accept();
        return;
    }
    // The step goes on while the question is open; a question of its own waits for the answer.
    work_.HoldQuestions(true);
    const auto answer = TMessageBox::Show(this, QMessageBox::Question, QStringLiteral("Tessivane"),
                                          QStringLiteral("Na pewno chcesz zakończyć?"),
                                          QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        work_.HoldQuestions(false);
        FocusDefaultButton();
        return;
    }
    if (work_.Busy()) {
        event->ignore();
        EndDuringStep();
        return;
    }
    wizard_.PrepareExit(TWizard::TExitDuring::NoStep);
    event->accept();
}

void TMainForm::EndDuringStep() {
    // The step's transfers end through their progress events and the step stands still at its
    // next call of the window; then its staged copies and the temporary folder go and the
    // process ends, without a report. Every installed file is whole, old or new (installation
    // renames whole files into place).
    const bool stopped = work_.Stop(kStopWait);
    wizard_.PrepareExit(stopped ? TWizard::TExitDuring::StoppedStep
                                : TWizard::TExitDuring::RunningStep);
    processEnd_();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere goes on with the wizard, as a default button does: the other buttons leave
    // Enter alone (no autoDefault), so a button the mouse last used is not pressed again.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        ui_->btnDalej->isVisible() && ui_->btnDalej->isEnabled()) {
        ui_->btnDalej->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TMainForm::StartDrag(QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return false;
    if (QWindow* window = windowHandle())
        window->startSystemMove();
    return true;
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (!StartDrag(event))
        QWidget::mousePressEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->lblInfo) {
        // The hidden spot takes the press, so that the window does not start moving under it.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            Guarded(this, [this] { lblInfoClick(); });
            return true;
        }
        return false;
    }
    if (StartDrag(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace tsv
