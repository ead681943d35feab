// The Qt back end's message boxes, cursors and the common open-file dialog.
// Each answers through the test seam when a driver is installed.
#include "qtwin.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <cstring>

namespace {

// The HCURSOR handles this code hands out are these records' addresses. SetCursor reads their
// shape, and it puts on an override cursor only for a shape other than the arrow.
const CursorRec kArrow{Qt::ArrowCursor};
const CursorRec kWait{Qt::WaitCursor};

// A box or dialog from the middle of a command must show the arrow, not our
// wait cursor.
class ArrowWhileAsking {
public:
    // An arrow is pushed only when an override cursor is already active. The destructor pops just
    // that one, so the wait cursor comes back once the box or dialog closes.
    ArrowWhileAsking() : overridden_(QGuiApplication::overrideCursor() != nullptr)
    {
        if (overridden_)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileAsking()
    {
        if (overridden_)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the override cursor a second time.
    ArrowWhileAsking(const ArrowWhileAsking &) = delete;
    ArrowWhileAsking &operator=(const ArrowWhileAsking &) = delete;

private:
    bool overridden_;
};

// Reads label/pattern pairs, each ending in a NUL, until an empty string. For example,
// "Text\0*.txt;*.doc\0\0" gives "Text (*.txt *.doc)". A null or empty filter gives an empty list,
// and a label with no pattern ends the parse.
QStringList FilterList(const char *filter)
{
    QStringList filters;
    for (const char *p = filter; p && *p;) {
        const char *label = p;
        p += std::strlen(p) + 1;
        const char *pattern = p;
        if (!*pattern)
            break;
        p += std::strlen(p) + 1;
        QStringList pats = QString::fromUtf8(pattern).split(';', Qt::SkipEmptyParts);
        filters << QStringLiteral("%1 (%2)").arg(FromLocal(label), pats.join(' '));
    }
    return filters;
}

// The window to hand the activation back to when a box or dialog closes:
// the one active before it, or the owner, or the program's main window.
QWidget *WindowToReactivate(HWND owner)
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (owner)
        return owner->frame->window();
    // With no active window and no owner, this falls back to the first visible main window in the
    // backend's window order.
    for (HWND w : Backend().windows)
        if (w->kind == Kind::Window && w->frame->isVisible())
            return w->frame;
    return nullptr;
}

bool AskForFile(const OPENFILENAME &ofn, std::string *path)
{
    QStringList filters = FilterList(ofn.lpstrFilter);
    QFileDialog dlg(ofn.hwndOwner ? ofn.hwndOwner->frame : nullptr, FromLocal(ofn.lpstrTitle));
    // Qt's own dialog is used, so the "treeView" child looked up below exists in it.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    bool saving = (ofn.Flags & OFN_SAVEDIALOG) != 0;
    dlg.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Overwrite confirmation is turned off unless the caller asked for it with
    // OFN_OVERWRITEPROMPT.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, (ofn.Flags & OFN_OVERWRITEPROMPT) == 0);
    dlg.setNameFilters(filters);
    // Names match their pattern in any letter case, as on the platform the
    // patterns come from.
    dlg.setFilter(dlg.filter() & ~QDir::CaseSensitive);
    // Wide enough that every column reads whole, the name taking what is left.
    dlg.resize(760, 460);
    if (auto *details = dlg.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    // nFilterIndex counts from 1, so 2 selects filters[1]. Zero or an index past the end leaves
    // Qt's first filter selected.
    if (ofn.nFilterIndex >= 1 && static_cast<int>(ofn.nFilterIndex) <= filters.size())
        dlg.selectNameFilter(filters[static_cast<int>(ofn.nFilterIndex) - 1]);
    if (ofn.lpstrDefExt)
        dlg.setDefaultSuffix(FromLocal(ofn.lpstrDefExt));
    if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir)
        dlg.setDirectory(FromLocal(ofn.lpstrInitialDir));
    if (*ofn.lpstrFile)
        dlg.selectFile(FromLocal(ofn.lpstrFile));
    // A QPointer turns null if the window is deleted while the dialog runs, so activateWindow is
    // never called on a dead widget.
    QPointer<QWidget> back = WindowToReactivate(ofn.hwndOwner);
    ArrowWhileAsking arrow;
    // An accept with no file selected counts as a cancel.
    bool accepted = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
    if (back)
        back->activateWindow();
    if (!accepted)
        return false;
    *path = dlg.selectedFiles().first().toStdString();
    return true;
}

} // namespace

HCURSOR ArrowCursor() { return &kArrow; }

int MessageBox(HWND owner, const char *text, const char *caption, UINT flags)
{
    // A handle that is no longer a window is dropped, so the box opens without a parent.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    if (Backend().driver)
        return Backend().driver->MessageBox(owner, text, caption, flags);
    QMessageBox box(owner ? owner->frame : nullptr);
    box.setWindowTitle(FromLocal(caption));
    box.setText(FromLocal(text));
    // Only MB_ICONEXCLAMATION in the icon bits shows an icon. Every other icon value shows none.
    box.setIcon((flags & 0x00F0u) == MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setWindowModality(Qt::ApplicationModal);
    // A button value other than Yes/No, Save/Discard/Cancel or OK/Cancel gets a lone OK.
    UINT buttons = flags & 0x000Fu;
    QPushButton *ok = nullptr, *no = nullptr, *cancel = nullptr;
    if (buttons == MB_YESNO) {
        ok = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
        no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    } else if (buttons == MB_SAVEDISCARDCANCEL) {
        ok = box.addButton(QStringLiteral("&Save"), QMessageBox::AcceptRole);
        no = box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
        cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    } else {
        ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        if (buttons == MB_OKCANCEL)
            cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    }
    box.setDefaultButton(ok);
    // Esc picks Cancel if it exists, otherwise No, otherwise OK.
    box.setEscapeButton(cancel ? cancel : no ? no : ok);
    QPointer<QWidget> back = WindowToReactivate(owner);
    ArrowWhileAsking arrow;
    box.exec();
    if (back)
        back->activateWindow();
    QAbstractButton *clicked = box.clickedButton();
    // Save reports IDYES and Discard reports IDNO. A box closed with no button clicked reports
    // IDCANCEL.
    if (buttons == MB_YESNO || buttons == MB_SAVEDISCARDCANCEL)
        return clicked == ok ? IDYES : clicked == no ? IDNO : IDCANCEL;
    // The `&& cancel` check stops a null click from matching the null Cancel of an OK-only box, so
    // that case reports IDOK.
    return clicked == cancel && cancel ? IDCANCEL : IDOK;
}

HCURSOR LoadCursor(HINSTANCE, int id)
{
    switch (id) {
    case IDC_ARROW:
        return &kArrow;
    case IDC_WAIT:
        return &kWait;
    default:
        // An unknown cursor id is reported and answered with the arrow.
        UNSUPPORTED("cursor");
        return &kArrow;
    }
}

HCURSOR SetCursor(HCURSOR cursor)
{
    QtBackend &b = Backend();
    // A null stored cursor means the arrow, so the caller never gets null back.
    HCURSOR previous = b.cursor ? b.cursor : &kArrow;
    b.cursor = cursor ? cursor : &kArrow;
    if (b.app) {
        // The override stack is emptied, then at most one level is pushed. An override cursor is
        // therefore active only while a non-arrow cursor is set, which is exactly what
        // ArrowWhileAsking tests.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        if (b.cursor->shape != Qt::ArrowCursor)
            QGuiApplication::setOverrideCursor(QCursor(b.cursor->shape));
    }
    return previous;
}

BOOL GetOpenFileName(OPENFILENAME *ofn)
{
    // This checks first, so AskForFile can read *lpstrFile without a null test.
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return FALSE;
    std::string path;
    // An installed driver answers in place of the dialog.
    bool chosen = Backend().driver ? Backend().driver->OpenFile(*ofn, &path) : AskForFile(*ofn, &path);
    if (!chosen || path.empty())
        return FALSE;
    // The path needs room for its terminating NUL. With nMaxFile 10, a 9-byte path fits and a
    // 10-byte path fails, leaving the buffer untouched.
    if (path.size() + 1 > ofn->nMaxFile)
        return FALSE; // the caller's buffer cannot hold it
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    return TRUE;
}
