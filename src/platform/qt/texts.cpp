// The Qt back end's control texts: what WM_SETTEXT and WM_GETTEXT do on
// each kind of control, names as bytes in fields that hold them, and
// statics that take a stream of texts at the cost of one repaint.
#include "qtwin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <cstring>

namespace {

// Labels pick up their pending text just before they paint.
class PendingTextFilter : public QObject {
public:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::Paint)
            if (auto *w = qobject_cast<QLabel *>(obj)) {
                auto it = Backend().byWidget.find(w);
                if (it != Backend().byWidget.end() && it->second->textDirty)
                    ApplyText(it->second);
            }
        return false;
    }
};

} // namespace

void InstallPendingTextFilter(QApplication *app) { app->installEventFilter(new PendingTextFilter); }

void ApplyText(HWND w)
{
    if (!w->textDirty)
        return;
    w->textDirty = false;
    if (auto *label = qobject_cast<QLabel *>(w->frame)) {
        // A path longer than its box loses its middle, never its ends.
        QString full = QString::fromUtf8(w->text.c_str());
        QString shown = label->fontMetrics().elidedText(full, Qt::ElideMiddle, label->width());
        label->setText(shown);
        label->setToolTip(shown == full ? QString() : full);
        label->setAccessibleName(full);
    }
}

std::string WidgetText(HWND hwnd)
{
    switch (hwnd->kind) {
    case Kind::Edit: {
        std::string text = static_cast<QLineEdit *>(hwnd->frame)->text().toStdString();
        return (hwnd->style & ES_BYTES) ? BytesFromText(text) : text;
    }
    case Kind::Static:
        return hwnd->text;
    case Kind::Button:
    case Kind::OkCancel:
        return static_cast<QAbstractButton *>(hwnd->frame)->text().toStdString();
    default:
        return hwnd->frame->windowTitle().toStdString();
    }
}

void SetWidgetText(HWND hwnd, const char *text)
{
    switch (hwnd->kind) {
    case Kind::Edit: {
        std::string shown = (hwnd->style & ES_BYTES) && text ? BytesAsText(text, std::strlen(text)) : (text ? text : "");
        static_cast<QLineEdit *>(hwnd->frame)->setText(QString::fromStdString(shown));
        static_cast<QLineEdit *>(hwnd->frame)->setCursorPosition(0);
        break;
    }
    case Kind::Static:
        // Kept here and handed to the widget when it next paints, so that a
        // stream of progress texts costs almost nothing between repaints:
        // one repaint asked for, and none for the same text again.
        if (hwnd->text != (text ? text : "")) {
            hwnd->text = text ? text : "";
            if (!hwnd->textDirty)
                hwnd->frame->update();
            hwnd->textDirty = true;
        }
        if (Backend().driver)
            Backend().driver->TextChanged(hwnd, hwnd->text.c_str());
        break;
    case Kind::Button:
    case Kind::OkCancel:
        static_cast<QAbstractButton *>(hwnd->frame)->setText(FromLocal(text));
        break;
    default:
        hwnd->frame->setWindowTitle(FromLocal(text));
        break;
    }
}

