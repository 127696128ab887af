/*
 * Shared helpers for the icon makers and the programs. iconSizes calls one drawing function once
 * per entry of kIconSizes and names each picture "<stem>_<size>.png". iconResources builds the
 * same names as plain strings for loading. writeDrawnIcons saves a maker's pictures as PNG files
 * into the folder given on its command line.
 */
#include "platform/icons/drawn_icons.h"

#include <QFileInfo>

#include <cstdio>

namespace platform {

QImage blankIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

std::vector<DrawnIcon> iconSizes(const QString& stem, QImage (*draw)(int size)) {
    std::vector<DrawnIcon> icons;
    for (int size : kIconSizes)
        icons.push_back({QString("%1_%2.png").arg(stem).arg(size), draw(size)});
    return icons;
}

std::vector<std::string> iconResources(const std::string& stem) {
    std::vector<std::string> names;
    for (int size : kIconSizes)
        names.push_back(stem + "_" + std::to_string(size) + ".png");
    return names;
}

int writeDrawnIcons(int argc, char** argv, const std::vector<DrawnIcon>& icons) {
    // Only the file name of argv[0] is kept, so messages name the maker without its path.
    const QByteArray maker = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLocal8Bit();
    // Exactly one argument, the output folder, is accepted; anything else prints the usage and
    // exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", maker.constData());
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    for (const DrawnIcon& icon : icons) {
        // The first picture that fails to save stops the run with status 1; pictures written
        // before it stay in the folder.
        if (!icon.image.save(folder + icon.file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", maker.constData(), qPrintable(icon.file));
            return 1;
        }
    }
    return 0;
}

}  // namespace platform
