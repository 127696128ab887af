/*
 * Puts a dialog's icon in the desktop's notification area. The icon is created on the first add
 * and kept afterwards; remove only hides it. Activation signals go to rightClick or doubleClick.
 * hideOwner minimises into the tray, and with no notification area it only logs.
 */
#include "platform/tray.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

namespace platform {

TrayIcon::TrayIcon(Dialog& owner) : owner_(owner) {}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::add() {
    if (!available())
        return;
    if (!icon_) {
        // The icon is created only once, so the tool tip and connection are set up one time; later
        // adds only show it.
        icon_ = std::make_unique<QSystemTrayIcon>();
        icon_->setIcon(picture());
        icon_->setToolTip(QString::fromStdString(toolTip_));
        // The owner's widget is the connection's context, so the connection ends with that widget.
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, owner_.widget(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Context)
                                 rightClick();
                             else if (reason == QSystemTrayIcon::DoubleClick)
                                 doubleClick();
                         });
    }
    icon_->show();
}

void TrayIcon::remove() {
    if (icon_)
        icon_->hide();
}

bool TrayIcon::isShown() const { return icon_ && icon_->isVisible(); }

// The tip is stored even before the icon exists, so add() applies it on creation.
void TrayIcon::setToolTip(const std::string& tip) {
    toolTip_ = tip;
    if (icon_)
        icon_->setToolTip(QString::fromStdString(tip));
}

QIcon TrayIcon::picture() const {
    // The owner's window icon, which falls back to the application's.
    QIcon image = owner_.widget()->windowIcon();
    if (image.isNull())
        image = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return image;
}

void TrayIcon::setMenuBuilder(std::function<void(PopupMenu&)> builder) { builder_ = std::move(builder); }

void TrayIcon::onDoubleClick(std::function<void()> handler) { doubleClick_ = std::move(handler); }

void TrayIcon::setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

void TrayIcon::hideOwner() {
    if (available()) {
        add();
        owner_.hide();
        return;
    }
    // Hidden with no icon to bring it back, the window would be lost.
    if (!toldNoArea_ && log_) {
        toldNoArea_ = true;
        log_("No notification area on this desktop: the window stays minimised");
    }
}

PopupMenu TrayIcon::buildMenu() const {
    PopupMenu menu;
    if (builder_)
        builder_(menu);
    return menu;
}

void TrayIcon::rightClick() {
    // The menu is built afresh on each click, and an empty one is not shown.
    PopupMenu menu = buildMenu();
    if (!menu.items().empty())
        owner_.showPopupMenu(menu);
}

void TrayIcon::doubleClick() {
    if (doubleClick_)
        doubleClick_();
    else
        owner_.restore();
}

}  // namespace platform
