// Draws sorvint's icon at build time: sorvint_<size>.png.
// An amber hexagon with a white circular path and a dark beacon going round it.

#include "platform/icons/drawn_icons.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

QImage draw(int size) {
    QImage image = platform::blankIcon(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QPointF centre(s / 2, s / 2);

    QPolygonF hexagon;
    // The corners are at 30, 90, …, 330 degrees. With y pointing down, the corners at 90 and 270
    // sit at the bottom and top, so the left and right sides are vertical.
    const double radius = s / 2 - 0.5;
    for (int corner = 0; corner < 6; ++corner) {
        const double angle = (60.0 * corner + 30.0) * 3.14159265358979 / 180.0;
        hexagon << QPointF(s / 2 + radius * std::cos(angle), s / 2 + radius * std::sin(angle));
    }
    // Pen widths scale with the size but never fall below their floors, so the smallest icons keep
    // visible outlines.
    p.setPen(QPen(QColor(0x7a, 0x40, 0x05), std::max(1.0, s / 32.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xf2, 0x9b, 0x1d));
    p.drawPolygon(hexagon);

    // The path's radius is 26% of the icon size, well inside the hexagon.
    const double path = s * 0.26;
    p.setPen(QPen(Qt::white, std::max(1.5, s / 14.0)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, path, path);

    // Because y points down, -45 degrees places the beacon up and to the right of the centre, on
    // the path.
    const double at = -45.0 * 3.14159265358979 / 180.0;
    const QPointF beacon(s / 2 + path * std::cos(at), s / 2 + path * std::sin(at));
    // The dot's radius is 13% of the size with a floor of 2.2 pixels, so it covers the path line
    // at every size.
    const double dot = std::max(2.2, s * 0.13);
    p.setPen(QPen(Qt::white, std::max(1.0, s / 32.0)));
    p.setBrush(QColor(0x1b, 0x2a, 0x4a));
    p.drawEllipse(beacon, dot, dot);
    return image;
}

}  // namespace

int main(int argc, char** argv) { return platform::writeDrawnIcons(argc, argv, platform::iconSizes("sorvint", draw)); }
