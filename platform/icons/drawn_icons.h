#pragma once
// The programs' icons are drawn at build time by a small maker each, so the
// programs carry only our own pictures. What the makers share: a transparent
// canvas, and writing the pictures into the folder the build names; and the
// resource names the programs load them under.

#include <QImage>
#include <QString>

#include <string>
#include <vector>

namespace platform {

struct DrawnIcon {
    QString file;
    QImage image;
};

// A transparent square of `size` pixels to paint on.
QImage blankIcon(int size);

// A program icon is drawn once per size, so that the small ones stay sharp.
// The FILES lists of st_drawn_icons (tracker/app, emulator/app) name the same sizes.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64};

// One picture per size, "<stem>_<size>.png".
std::vector<DrawnIcon> iconSizes(const QString& stem, QImage (*draw)(int size));

// The names the program finds those pictures under: "<stem>_<size>.png" for
// every size, `stem` with the resource folder.
std::vector<std::string> iconResources(const std::string& stem);

// A maker's whole main: "<maker> <output folder>" writes every icon there.
// Returns the exit status.
int writeDrawnIcons(int argc, char** argv, const std::vector<DrawnIcon>& icons);

}  // namespace platform
