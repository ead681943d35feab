// The Qt back end's look: Fusion, with a focus indicator that can be seen
// at a glance: a solid two-pixel ring round the focused button or field and
// round the list line the keyboard is on.
#include "qtwin.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

const QColor kFocusColor(0, 64, 192);

void Ring(QPainter *p, const QRect &r, int inset)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(kFocusColor, 2);
    pen.setJoinStyle(Qt::MiterJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.adjusted(inset, inset, -inset - 1, -inset - 1));
    p->restore();
}

class FocusStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_FrameFocusRect) {
            Ring(painter, option->rect, 0);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_FrameLineEdit && (option->state & State_HasFocus))
            Ring(painter, option->rect, 0);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton && (option->state & State_HasFocus))
            Ring(painter, option->rect, 2);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_ToolButton && (option->state & State_HasFocus))
            Ring(painter, option->rect, 1);
    }
};

} // namespace

QStyle *NewProgramStyle() { return new FocusStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
