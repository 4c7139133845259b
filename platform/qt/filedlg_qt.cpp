// WinFileDlg as a Qt file dialog: open or save-as, the given title and
// initial name or mask, centred on its owner; DOS paths both ways.
#include <QFileDialog>
#include <QVBoxLayout>
#include <QMessageBox>
#include <cstring>
#include "platform/gpi_internal.h"
#include "platform/pmdos.h"
#include "platform/qt/qtview_internal.h"

namespace qtview {

namespace {

BOOL Run(HWND owner, PFILEDLG fd) {
    std::string initial = fd->szFullFile;
    std::string dir, name = initial;
    size_t slash = initial.rfind('\\');
    if (slash != std::string::npos) {
        dir = DosPathToPosix(initial.substr(0, slash + 1).c_str());
        name = initial.substr(slash + 1);
    }
    // The dialog sits inside the program's own frame, as every other window.
    QString title = QString::fromLocal8Bit(fd->pszTitle ? fd->pszTitle : "");
    QWidget* ow = owner > HWND_BOTTOM ? WidgetOf(owner) : nullptr;
    DrawnFrame frame(ow ? ow->window() : nullptr, true);
    frame.setWindowTitle(title);
    QFileDialog dlg(&frame, title);
    dlg.setWindowFlags(Qt::Widget);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&dlg);
    QObject::connect(&dlg, &QDialog::finished, &frame, &QDialog::done);
    if (!dir.empty()) dlg.setDirectory(QString::fromLocal8Bit(dir.c_str()));
    bool mask = name.find_first_of("*?") != std::string::npos;
    if (mask) {
        QString pattern = QString::fromLocal8Bit(name.c_str());
        if (pattern == "*.*") pattern = "*";
        dlg.setNameFilter(pattern);
    } else if (!name.empty()) {
        dlg.selectFile(QString::fromLocal8Bit(name.c_str()));
    }
    if (fd->fl & FDS_SAVEAS_DIALOG) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
    }
    if (fd->pszOKButton) dlg.setLabelText(QFileDialog::Accept, QString::fromLocal8Bit(fd->pszOKButton));
    frame.resize(frame.sizeHint().expandedTo(QSize(560, 380)));
    if (frame.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return FALSE;
    std::string dos = PosixPathToDos(dlg.selectedFiles().first().toLocal8Bit().constData());
    if (dos.size() >= CCHMAXPATH) {
        // The dialog's answer holds CCHMAXPATH bytes: refused, never shortened.
        QMessageBox::warning(&dlg, dlg.windowTitle(), QString("File name too long (at most %1 characters)").arg(CCHMAXPATH - 1));
        return FALSE;
    }
    strcpy(fd->szFullFile, dos.c_str());
    return TRUE;
}

}  // namespace

gpi::PFNFILEDLG FileDialogService() { return Run; }

}  // namespace qtview
