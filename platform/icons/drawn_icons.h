#pragma once
// The programs' icons are drawn at build time by a small maker each, so the
// programs carry only our own pictures. What the makers share: a transparent
// canvas, and writing the pictures into the folder the build names.

#include <QImage>
#include <QString>

#include <vector>

namespace platform {

struct DrawnIcon {
    QString file;
    QImage image;
};

// A transparent square of `size` pixels to paint on.
QImage blankIcon(int size);

// One picture per size, "<stem>_<size>.png", each drawn for its own size so
// that the small ones stay sharp.
std::vector<DrawnIcon> iconSizes(const QString& stem, QImage (*draw)(int size));

// A maker's whole main: "<maker> <output folder>" writes every icon there.
// Returns the exit status.
int writeDrawnIcons(int argc, char** argv, const std::vector<DrawnIcon>& icons);

}  // namespace platform
