// Draws the tracker's icon at build time: tracker_<size>.png.
// A green disc with a white sight and an orange beacon in its centre.

#include "platform/icons/drawn_icons.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

// Paints one square icon, size pixels on a side, onto a blank image from blankIcon. All lengths
// are fractions of the size, with floors that keep small icons readable.
QImage draw(int size) {
    QImage image = platform::blankIcon(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // Stroke width is the size divided by 14 but never less than 1.5 px; a 16 px icon gets 1.5
    // instead of about 1.14.
    const double line = std::max(1.5, s / 14.0);
    const QPointF centre(s / 2, s / 2);

    p.setPen(QPen(QColor(0x0d, 0x4d, 0x30), std::max(1.0, s / 32.0)));
    p.setBrush(QColor(0x1f, 0x9a, 0x5e));
    // Inset by half a pixel and one pixel smaller, so the outline stays inside the image.
    p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));

    p.setPen(QPen(Qt::white, line, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const double ring = s * 0.27;
    p.drawEllipse(centre, ring, ring);
    // Each arm runs from half a stroke inside the ring out to 0.47 of the size. The arms therefore
    // meet the ring without a gap and stop short of the disc's rim.
    const double inner = ring - line * 0.5, outer = s * 0.47;
    p.drawLine(QPointF(s / 2, s / 2 - outer), QPointF(s / 2, s / 2 - inner));
    p.drawLine(QPointF(s / 2, s / 2 + inner), QPointF(s / 2, s / 2 + outer));
    p.drawLine(QPointF(s / 2 - outer, s / 2), QPointF(s / 2 - inner, s / 2));
    p.drawLine(QPointF(s / 2 + inner, s / 2), QPointF(s / 2 + outer, s / 2));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x7a, 0x1a));
    // The centre dot never shrinks below 1.6 px in radius.
    const double dot = std::max(1.6, s * 0.12);
    p.drawEllipse(centre, dot, dot);
    return image;
}

}  // namespace

// Hands draw, under the name "tracker", to the platform icon helpers, which choose the sizes and
// write the files.
int main(int argc, char** argv) { return platform::writeDrawnIcons(argc, argv, platform::iconSizes("tracker", draw)); }
