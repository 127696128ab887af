#pragma once
// The notification-area icon of a dialog: it shows the dialog's window icon
// with a tool tip; a right click shows a pop-up menu built afresh each time,
// a double click restores the window. Minimising
// through hideOwner() adds the icon and hides the window; where the desktop
// has no notification area the window stays minimised (reachable from the
// task bar) and the log gets one line saying so.

#include "platform/dialog.h"

#include <functional>
#include <memory>
#include <string>

class QIcon;
class QSystemTrayIcon;

namespace platform {

class TrayIcon {
public:
    explicit TrayIcon(Dialog& owner);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Whether this desktop has a notification area.
    static bool available();

    // Adds the icon; adding it again has no effect. Nothing without a notification area.
    void add();
    void remove();
    bool isShown() const;

    void setToolTip(const std::string& tip);
    const std::string& toolTip() const { return toolTip_; }
    // The picture the icon shows: the owner's window icon.
    QIcon picture() const;
    // Fills the pop-up menu of a right click.
    void setMenuBuilder(std::function<void(PopupMenu&)> builder);
    // Double click; restores the owner unless replaced.
    void onDoubleClick(std::function<void()> handler);
    // Where the one line about a missing notification area goes.
    void setLog(std::function<void(const std::string&)> log);

    // The owner was minimised: add the icon and hide the owner.
    void hideOwner();

    // What a right click or a double click does (also for tests).
    PopupMenu buildMenu() const;
    void rightClick();
    void doubleClick();

private:
    Dialog& owner_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::function<void(PopupMenu&)> builder_;
    std::function<void()> doubleClick_;
    std::function<void(const std::string&)> log_;
    std::string toolTip_;
    bool toldNoArea_ = false;
};

}  // namespace platform
