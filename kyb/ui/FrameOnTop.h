#pragma once
// Draws a framed widget's frame again above its children. At fractional scales (125 %, 175 %, a 100-dpi display)
// the children of a scroll area, the view and its headers, land on whole device pixels and may cover the lines
// of the frame that lies around them; drawn last, the lines stay whole.

#include <QFrame>

class FrameOnTop : public QFrame {
    Q_OBJECT
public:
    // A child of framed, as large as it, and above its other children from now on.
    explicit FrameOnTop(QFrame& framed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFrame& framed_;
};
