/*
 * A dialog for picking a folder from a tree of the whole file system that shows folders only. The
 * folder passed in is selected at the start and kept in view while the model goes on loading,
 * until the user presses a mouse button or a key or turns the wheel. The user can create nested
 * folders under the selected one. OK stores the selected folder, ending in "/", in pickedDir_, and
 * Button2 rejects the dialog.
 */
#include "runs/ui/FolderPickerForm.h"

#include "common/ui/InputBox.h"
#include "common/ui/MessageBox.h"
#include "engine/Folders.h"
#include "model/Reporter.h"
#include "ui_FolderPickerForm.h"

#include <QFileSystemModel>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

namespace tsv {
namespace {

// The model's form of a folder: no trailing "/" except for the root.
QString ModelPath(QString folder) {
    // The size check keeps the root: "/a/b//" becomes "/a/b", while "/" stays "/".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString WithSeparator(QString folder) {
    // An empty folder stays empty, so "nothing selected" is not turned into "/".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

TInstallDirForm::TInstallDirForm(const QString& pickedDir, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<::Ui::TInstallDirForm>()), model_(new QFileSystemModel(this)) {
    ui_->setupUi(this);
    ui_->SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    // Folders only, from the root of the file system.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QStringLiteral("/"));
    ui_->ShellTreeView1->setModel(model_);
    // Only column 0, the folder's name, stays visible.
    for (int column = 1; column < model_->columnCount(); ++column)
        ui_->ShellTreeView1->hideColumn(column);
    if (!pickedDir.isEmpty())
        SelectFolder(pickedDir);
    // The model reads and sorts folders in the background, and rows keep arriving above the first
    // selection: the tree keeps it in view until the user takes over.
    const auto follow = [this] { ShowSelection(); };
    // The connections are kept so StopFollowing can cut them. An empty following_ also marks that
    // the user has taken over.
    following_ = {connect(model_, &QFileSystemModel::directoryLoaded, this, follow),
                  connect(model_, &QAbstractItemModel::rowsInserted, this, follow),
                  connect(model_, &QAbstractItemModel::layoutChanged, this, follow)};
    // Mouse presses and wheel turns go to the viewport and key presses go to the tree itself, so
    // both objects are watched.
    ui_->ShellTreeView1->viewport()->installEventFilter(this);
    ui_->ShellTreeView1->installEventFilter(this);
    // The dialog is centred on the primary screen and stays where it is when there is none.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    connect(ui_->SpeedButton1, &QToolButton::clicked, this, &TInstallDirForm::SpeedButton1Click);
    connect(ui_->Button1, &QPushButton::clicked, this, &TInstallDirForm::Button1Click);
    connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TInstallDirForm::~TInstallDirForm() = default;

void TInstallDirForm::ShowSelection() {
    // Queued: after the model has sorted what it has just read and the view has laid it out.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QModelIndex current = ui_->ShellTreeView1->currentIndex();
            // A call queued before StopFollowing may still run afterwards, so the check on
            // following_ keeps it from scrolling.
            if (!following_.empty() && current.isValid())
                ui_->ShellTreeView1->scrollTo(current);
        },
        Qt::QueuedConnection);
}

void TInstallDirForm::StopFollowing() {
    for (const auto& connection : following_)
        disconnect(connection);
    following_.clear();
}

bool TInstallDirForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress ||
        event->type() == QEvent::Wheel)
        StopFollowing();
    // The events are only observed and still reach their targets.
    return QDialog::eventFilter(watched, event);
}

void TInstallDirForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowSelection();
}

QString TInstallDirForm::SelectedFolder() const {
    const QModelIndex current = ui_->ShellTreeView1->currentIndex();
    return current.isValid() ? model_->filePath(current) : QString();
}

void TInstallDirForm::SelectFolder(const QString& folder) {
    // An invalid index, for a path the model does not know, leaves the selection as it was.
    const QModelIndex index = model_->index(ModelPath(folder));
    if (!index.isValid())
        return;
    // Every ancestor is expanded so the selected row can be seen.
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ui_->ShellTreeView1->expand(above);
    ui_->ShellTreeView1->setCurrentIndex(index);
    ui_->ShellTreeView1->scrollTo(index);
}

void TInstallDirForm::SpeedButton1Click() {
    const QString selected = SelectedFolder();
    if (selected.isEmpty())
        return;
    const auto name = TInputBox::Ask(this, QStringLiteral("Tworzenie katalogu..."),
                                     QStringLiteral("Podaj nazwę katalogu"));
    if (!name || name->isEmpty())
        return;
    QScrollBar* scroll = ui_->ShellTreeView1->verticalScrollBar();
    // The position is put back after the new folder is selected, which undoes the scroll that
    // SelectFolder makes.
    const int position = scroll->value();
    // A name holding "\" makes nested folders, as the server's names do.
    const std::string base = WithSeparator(selected).toStdString();
    // A set result names the folder that could not be made, and the warning shows it.
    if (const auto failed = MakeFolders(base, name->toStdString() + "\\")) {
        TMessageBox::Show(
            this, QMessageBox::Warning,
            QString::fromUtf8(kErrorCaption.data(), static_cast<qsizetype>(kErrorCaption.size())),
            QStringLiteral("Błąd: Błąd tworzenia katalogu ") + QString::fromStdString(*failed) +
                QStringLiteral("!"));
        return;
    }
    QString created = *name;
    // With "/opt/" selected, the name "a\b" selects "/opt/a/b", the form the model uses.
    created.replace(QLatin1Char('\\'), QLatin1Char('/'));
    SelectFolder(WithSeparator(selected) + created);
    scroll->setValue(position);
}

void TInstallDirForm::Button1Click() {
    // When nothing is selected, pickedDir_ is left empty.
    pickedDir_ = WithSeparator(SelectedFolder());
    accept();
}

} // namespace tsv
