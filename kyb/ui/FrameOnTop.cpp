#include "kyb/ui/FrameOnTop.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QRectF>

FrameOnTop::FrameOnTop(QFrame& framed) : QFrame(&framed), framed_(framed)
{
    setFrameStyle(framed.frameStyle());
    setLineWidth(framed.lineWidth());
    setMidLineWidth(framed.midLineWidth());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(framed.rect());
    raise();
    framed.installEventFilter(this);
}

bool FrameOnTop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &framed_) {
        if (event->type() == QEvent::Resize)
            setGeometry(framed_.rect());
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    return false;
}

// The style's frame, then its outline again as filled logical pixels: a filled pixel always covers at least one
// whole device pixel, where a line of the style may fall between two at a fractional scale.
void FrameOnTop::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QColor line = palette().color(QPalette::Window).darker(140);
    const qreal w = width();
    const qreal h = height();
    painter.fillRect(QRectF(0, 0, w, 1), line);
    painter.fillRect(QRectF(0, h - 1, w, 1), line);
    painter.fillRect(QRectF(0, 0, 1, h), line);
    painter.fillRect(QRectF(w - 1, 0, 1, h), line);
}
