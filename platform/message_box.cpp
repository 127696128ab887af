/*
 * Shows a modal Qt message box for a request, or passes the request to a replacement service
 * installed through setMessageBoxes. messageBox reads the atomic pointer on every call and uses
 * the replacement when one is set, otherwise a function-local static Qt implementation. The Qt
 * implementation maps the request's icon and buttons onto Qt standard values and marks the default
 * button. It then runs the dialog modally and maps the clicked button back to an answer.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>

namespace platform {

namespace {

class QtMessageBoxes final : public MessageBoxes {
public:
    MbAnswer show(const MessageBoxRequest& request) override {
        // With no active window the box has no parent and is shown on its own.
        QMessageBox box(QApplication::activeWindow());
        box.setText(QString::fromStdString(request.text));
        // An empty caption falls back to the application's name.
        box.setWindowTitle(request.caption.empty() ? QApplication::applicationName()
                                                   : QString::fromStdString(request.caption));
        switch (request.icon) {
            case MbIcon::None:
                box.setIcon(QMessageBox::NoIcon);
                break;
            case MbIcon::Information:
                box.setIcon(QMessageBox::Information);
                break;
            case MbIcon::Warning:
                box.setIcon(QMessageBox::Warning);
                break;
            case MbIcon::Question:
                box.setIcon(QMessageBox::Question);
                break;
            case MbIcon::Error:
                box.setIcon(QMessageBox::Critical);
                break;
        }
        struct Choice {
            MbAnswer answer;
            QMessageBox::StandardButton button;
        };
        // Two slots cover the largest button set; count says how many of them are filled.
        Choice choices[2];
        int count = 0;
        switch (request.buttons) {
            case MbButtons::Ok:
                choices[count++] = {MbAnswer::Ok, QMessageBox::Ok};
                break;
            case MbButtons::OkCancel:
                choices[count++] = {MbAnswer::Ok, QMessageBox::Ok};
                choices[count++] = {MbAnswer::Cancel, QMessageBox::Cancel};
                break;
            case MbButtons::YesNo:
                choices[count++] = {MbAnswer::Yes, QMessageBox::Yes};
                choices[count++] = {MbAnswer::No, QMessageBox::No};
                break;
            case MbButtons::YesCancel:
                choices[count++] = {MbAnswer::Yes, QMessageBox::Yes};
                choices[count++] = {MbAnswer::Cancel, QMessageBox::Cancel};
                break;
        }
        for (int i = 0; i < count; ++i) {
            QPushButton* button = box.addButton(choices[i].button);
            // A default is set only when defaultAnswer is among the offered choices; Ok as default
            // with YesNo leaves the choice to Qt.
            if (choices[i].answer == request.defaultAnswer)
                box.setDefaultButton(button);
        }
        box.exec();
        // A box ended without a click (closed, or the program is quitting) is a refusal.
        QAbstractButton* clicked = box.clickedButton();
        // Each standard button is looked up again to turn the clicked pointer back into its
        // answer.
        for (int i = 0; i < count; ++i)
            if (clicked && clicked == box.button(choices[i].button))
                return choices[i].answer;
        // The fallback for a box ended without a click: Ok for Ok alone, No for YesNo, Cancel for
        // OkCancel and YesCancel.
        return request.buttons == MbButtons::Ok      ? MbAnswer::Ok
               : request.buttons == MbButtons::YesNo ? MbAnswer::No
                                                     : MbAnswer::Cancel;
    }
};

std::atomic<MessageBoxes*> current{nullptr};

}  // namespace

MbAnswer messageBox(const MessageBoxRequest& request) {
    // Built on the first call, even when a replacement is installed, and kept until exit.
    static QtMessageBoxes real;
    MessageBoxes* replaced = current.load();
    // A replacement is not owned, so it must outlive the time it is installed.
    return (replaced ? *replaced : static_cast<MessageBoxes&>(real)).show(request);
}

MbAnswer messageBox(const std::string& text, MbButtons buttons, MbIcon icon, MbAnswer defaultAnswer) {
    MessageBoxRequest request;
    request.text = text;
    request.buttons = buttons;
    request.icon = icon;
    request.defaultAnswer = defaultAnswer;
    return messageBox(request);
}

// Returning the previous service lets ScopedMessageBoxes restore it, so replacements can nest.
MessageBoxes* setMessageBoxes(MessageBoxes* replacement) { return current.exchange(replacement); }

}  // namespace platform
