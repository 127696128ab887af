// Draws the relay's icons at build time, so the program carries only our own
// pictures: make_icons <output folder>.

#include "platform/icons/drawn_icons.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

namespace {

// These are the pixel sides of the three log-level icons and of the larger application icon, and
// each drawing's coordinates assume its own size.
constexpr int kLevelSize = 32;
constexpr int kAppSize = 64;

// Draws a filled circle with a rim in a darker shade of the fill. An inset of 2 with a 2-pixel pen
// keeps the stroke inside the image: at size 32 the rect spans 2 to 30, and the stroke reaches
// from 1 to 31.
void disc(QPainter& p, const QColor& fill, int size) {
    p.setPen(QPen(fill.darker(160), 2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
}

// The info mark is a dot and a bar, each 5 wide starting at x 13.5, so both are centred on x 16,
// the middle of the 32-pixel disc.
QImage info() {
    QImage image = platform::blankIcon(kLevelSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    disc(p, QColor(0x2f, 0x7f, 0xe0), kLevelSize);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(13.5, 6.5, 5, 5));
    p.drawRoundedRect(QRectF(13.5, 13, 5, 13), 1.5, 1.5);
    return image;
}

// The apex at x 16 and the base corners at 2 and 30 keep the triangle centred, and the round joins
// stop the 2-pixel outline from spiking at the corners.
QImage warning() {
    QImage image = platform::blankIcon(kLevelSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF triangle;
    triangle << QPointF(16, 2.5) << QPointF(30, 28.5) << QPointF(2, 28.5);
    p.setPen(QPen(QColor(0x8a, 0x6a, 0x00), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xf5, 0xc2, 0x1b));
    p.drawPolygon(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawRoundedRect(QRectF(14, 10, 4, 11), 1.5, 1.5);
    p.drawEllipse(QRectF(14, 22.5, 4, 4));
    return image;
}

// The two diagonals run between 10.5 and 21.5 on both axes, so they cross at 16,16, the centre of
// the disc.
QImage error() {
    QImage image = platform::blankIcon(kLevelSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    disc(p, QColor(0xd8, 0x2c, 0x2c), kLevelSize);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
    return image;
}

// A beacon with its three LEDs and the relayed stream leaving it.
QImage application() {
    QImage image = platform::blankIcon(kAppSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x10, 0x12, 0x16), 2));
    p.setBrush(QColor(0x2b, 0x2d, 0x30));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setPen(QPen(QColor(0x9f, 0xc8, 0xf2), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree with 0 at three o'clock, so -50 to +50 degrees
    // opens the arc to the right, away from the LEDs.
    p.drawArc(QRectF(26, 14, 30, 36), -50 * 16, 100 * 16);
    p.drawArc(QRectF(18, 6, 42, 52), -45 * 16, 90 * 16);
    p.setPen(Qt::NoPen);
    const QColor leds[] = {QColor(0xff, 0x55, 0x55), QColor(0x55, 0xe0, 0x6a), QColor(0x4f, 0x9c, 0xff)};
    const QPointF centres[] = {QPointF(20, 18), QPointF(12, 40), QPointF(30, 40)};
    // Colours and centres are paired by index, and each LED is drawn with radius 7 around its
    // centre.
    for (int i = 0; i < 3; ++i) {
        p.setBrush(leds[i]);
        p.drawEllipse(centres[i], 7, 7);
    }
    return image;
}

}  // namespace

// Passes the command line through so writeDrawnIcons can take the output folder from it, and pairs
// each image with its file name; its result becomes the exit status.
int main(int argc, char** argv) {
    return platform::writeDrawnIcons(argc, argv,
                                     {{"log_msg_info.png", info()},
                                      {"log_msg_warning.png", warning()},
                                      {"log_msg_error.png", error()},
                                      {"dev.png", application()}});
}
