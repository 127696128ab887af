#pragma once
// Message boxes (and the data-exchange prompt) go through one replaceable
// service, so tests answer them instead of a user.

#include <string>

namespace platform {

enum class MbButtons { Ok, OkCancel, YesNo, YesCancel };
enum class MbIcon { None, Information, Warning, Question, Error };
enum class MbAnswer { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    std::string text;
    std::string caption;  // empty: the application's name
    MbButtons buttons = MbButtons::Ok;
    MbIcon icon = MbIcon::None;
    MbAnswer defaultAnswer = MbAnswer::Ok;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box modally and returns the answer. A box closed without a
    // choice answers No (Yes/No) or Cancel.
    virtual MbAnswer show(const MessageBoxRequest& request) = 0;
};

// Asks through the current service.
MbAnswer messageBox(const MessageBoxRequest& request);
MbAnswer messageBox(const std::string& text, MbButtons buttons = MbButtons::Ok, MbIcon icon = MbIcon::None,
                    MbAnswer defaultAnswer = MbAnswer::Ok);

// Replaces the service (not owned) and returns the one it replaced (nullptr:
// real message boxes); nullptr goes back to real message boxes.
MessageBoxes* setMessageBoxes(MessageBoxes* replacement);

// Replaces the service for the lifetime of this object.
class ScopedMessageBoxes {
public:
    explicit ScopedMessageBoxes(MessageBoxes& replacement) : previous_(setMessageBoxes(&replacement)) {}
    ~ScopedMessageBoxes() { setMessageBoxes(previous_); }
    ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
    ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;

private:
    MessageBoxes* previous_;
};

}  // namespace platform
