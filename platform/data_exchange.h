#pragma once
// The ordered table that moves values between a dialog's controls and its
// members. updateData(true) takes the controls over entry by entry and stops
// at the first entry that fails (bad number, out of range, text too long):
// it prompts through the message-box service, puts the focus on that
// control, leaves that entry's member unchanged and the earlier entries
// taken over, and returns false. updateData(false) shows every member.

#include "platform/dialog.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

template <class T>
struct Range {
    T min;
    T max;
};

class DataExchange {
public:
    explicit DataExchange(Dialog& dialog) : dialog_(dialog) {}

    // Text of an edit or static text; maxChars 0 for no limit.
    DataExchange& text(int id, std::string& member, int maxChars = 0);
    // Numbers through the control's text, with an optional range.
    DataExchange& number(int id, int& member, std::optional<Range<int>> range = {});
    DataExchange& number(int id, unsigned& member, std::optional<Range<unsigned>> range = {});
    DataExchange& number(int id, float& member, std::optional<Range<float>> range = {});
    DataExchange& number(int id, double& member, std::optional<Range<double>> range = {});
    // A double that the owner converts later (to float, or scaled): beyond
    // `limit` either way the conversion would not stay finite, so such a
    // value is refused as a bad number.
    DataExchange& numberWithin(int id, double& member, double limit);
    // A check box as 0/1.
    DataExchange& check(int id, int& member);
    DataExchange& check(int id, bool& member);
    // The selected entry of a drop-down list, -1 for none.
    DataExchange& comboIndex(int id, int& member, std::optional<Range<int>> range = {});
    // Binds a control object: sets `member` to the control with this id.
    template <class C>
    DataExchange& control(int id, C*& member);

    bool updateData(bool toMembers);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        int id;
        // Reads the control into the member; returns the prompt text on failure.
        std::function<std::optional<std::string>(Control&)> take;
        std::function<void(Control&)> show;
    };
    DataExchange& add(int id, std::function<std::optional<std::string>(Control&)> take,
                      std::function<void(Control&)> show);

    Dialog& dialog_;
    std::vector<Entry> entries_;
};

template <class C>
DataExchange& DataExchange::control(int id, C*& member) {
    return add(
        id,
        [&member, id, this](Control&) -> std::optional<std::string> {
            member = &dialog_.template control<C>(id);
            return std::nullopt;
        },
        [&member, id, this](Control&) { member = &dialog_.template control<C>(id); });
}

}  // namespace platform
