/*
 * Builds the entries that DataExchange runs. Each entry pairs a take function, which reads a
 * control into a bound member and returns a prompt on failure, with a show function, which writes
 * the member back into the control. Numeric entries share takeNumber, which parses with the parser
 * for the type, checks an optional inclusive range and formats the bounds for the prompt. The
 * lambdas hold the members by reference, so each bound member must outlive the entries. updateData
 * walks the entries in the order they were added and reports the first failure through the
 * message-box service.
 */
#include "platform/data_exchange.h"

#include "platform/message_box.h"
#include "platform/number_text.h"

#include <QString>

#include <cmath>

namespace platform {

namespace {

// Shared prompt for float and double text that does not parse; numberWithin also uses it for
// values past its limit.
constexpr const char* kBadNumber = "Please enter a number.";

// Builds the range prompt. Example: what "an integer", min "1" and max "10" give "Please enter an
// integer between 1 and 10."
std::string between(const char* what, const std::string& min, const std::string& max) {
    return std::string("Please enter ") + what + " between " + min + " and " + max + ".";
}

template <class T>
std::optional<std::string> takeNumber(Control& control, T& member, const std::optional<Range<T>>& range,
                                      bool (*parse)(std::string_view, T&), std::string (*format)(T), const char* what,
                                      const char* parsePrompt) {
    // The member is written only after the parse and range checks both pass, so a failed entry
    // leaves it as it was.
    T value{};
    if (!parse(control.text(), value))
        return std::string(parsePrompt);
    // The bounds are inclusive: with range {1, 10}, text "10" is taken and "11" yields the between
    // prompt, with both bounds formatted by the member's own formatter.
    if (range && (value < range->min || value > range->max))
        return between(what, format(range->min), format(range->max));
    member = value;
    return std::nullopt;
}

}  // namespace

DataExchange& DataExchange::add(int id, std::function<std::optional<std::string>(Control&)> take,
                                std::function<void(Control&)> show) {
    // Returns the exchange itself so entries can be chained in the order they should be checked.
    entries_.push_back({id, std::move(take), std::move(show)});
    return *this;
}

DataExchange& DataExchange::text(int id, std::string& member, int maxChars) {
    return add(
        id,
        [&member, maxChars](Control& control) -> std::optional<std::string> {
            std::string value = control.text();
            // Counted in characters as the user sees them, not in bytes.
            if (maxChars > 0 && QString::fromStdString(value).size() > maxChars)
                return "Please enter no more than " + formatInt(maxChars) + " characters.";
            member = std::move(value);
            return std::nullopt;
        },
        [&member, maxChars](Control& control) {
            // The character limit is applied to the widget only for Edit controls; a static text
            // just receives the member's text.
            if (auto* edit = dynamic_cast<Edit*>(&control); edit && maxChars > 0)
                edit->setMaxChars(maxChars);
            control.setText(member);
        });
}

DataExchange& DataExchange::number(int id, int& member, std::optional<Range<int>> range) {
    return add(
        id,
        [&member, range](Control& control) {
            return takeNumber<int>(control, member, range, parseInt, formatInt, "an integer",
                                   "Please enter an integer.");
        },
        [&member](Control& control) { control.setText(formatInt(member)); });
}

DataExchange& DataExchange::number(int id, unsigned& member, std::optional<Range<unsigned>> range) {
    return add(
        id,
        [&member, range](Control& control) {
            // Unsigned text that fails to parse gets its own prompt, while an out-of-range value
            // is described with the same wording as int.
            return takeNumber<unsigned>(control, member, range, parseUnsigned, formatUnsigned, "an integer",
                                        "Please enter a positive integer.");
        },
        [&member](Control& control) { control.setText(formatUnsigned(member)); });
}

DataExchange& DataExchange::number(int id, float& member, std::optional<Range<float>> range) {
    return add(
        id,
        [&member, range](Control& control) {
            return takeNumber<float>(control, member, range, parseFloat, formatFloat, "a number", kBadNumber);
        },
        [&member](Control& control) { control.setText(formatFloat(member)); });
}

DataExchange& DataExchange::number(int id, double& member, std::optional<Range<double>> range) {
    return add(
        id,
        [&member, range](Control& control) {
            return takeNumber<double>(control, member, range, parseDouble, formatDouble, "a number", kBadNumber);
        },
        [&member](Control& control) { control.setText(formatDouble(member)); });
}

DataExchange& DataExchange::numberWithin(int id, double& member, double limit) {
    return add(
        id,
        [&member, limit](Control& control) -> std::optional<std::string> {
            double value = 0;
            // A parse failure and a magnitude above the limit share one prompt; the comparison
            // uses the absolute value, so both -limit and limit are accepted.
            if (!parseDouble(control.text(), value) || std::fabs(value) > limit)
                return std::string(kBadNumber);
            member = value;
            return std::nullopt;
        },
        [&member](Control& control) { control.setText(formatDouble(member)); });
}

DataExchange& DataExchange::check(int id, int& member) {
    return add(
        id,
        [&member, id, this](Control&) -> std::optional<std::string> {
            // The Control passed in is not used; the check box is fetched again by id from the
            // dialog, and on the way back any non-zero int shows as checked.
            member = dialog_.checkBox(id).isChecked() ? 1 : 0;
            return std::nullopt;
        },
        [&member, id, this](Control&) { dialog_.checkBox(id).setChecked(member != 0); });
}

DataExchange& DataExchange::check(int id, bool& member) {
    return add(
        id,
        [&member, id, this](Control&) -> std::optional<std::string> {
            member = dialog_.checkBox(id).isChecked();
            return std::nullopt;
        },
        [&member, id, this](Control&) { dialog_.checkBox(id).setChecked(member); });
}

DataExchange& DataExchange::comboIndex(int id, int& member, std::optional<Range<int>> range) {
    return add(
        id,
        [&member, range, id, this](Control&) -> std::optional<std::string> {
            // Reads the selection, so a combo with nothing chosen gives -1, which a range such as
            // {0, 3} then refuses with the between prompt.
            int value = dialog_.comboBox(id).curSel();
            if (range && (value < range->min || value > range->max))
                return between("an integer", formatInt(range->min), formatInt(range->max));
            member = value;
            return std::nullopt;
        },
        [&member, id, this](Control&) { dialog_.comboBox(id).setCurSel(member); });
}

bool DataExchange::updateData(bool toMembers) {
    for (const Entry& entry : entries_) {
        // Each entry's control is looked up by id from the dialog on every call, in the order the
        // entries were added.
        Control& control = dialog_.control<Control>(entry.id);
        // Showing never fails, so every entry is shown.
        if (!toMembers) {
            entry.show(control);
            continue;
        }
        std::optional<std::string> prompt = entry.take(control);
        if (!prompt)
            continue;
        // The prompt appears first. Then the offending control gets the focus and, if it is an
        // edit, its whole text is selected for retyping; the remaining entries are not read.
        messageBox(*prompt, MbButtons::Ok, MbIcon::Warning);
        control.setFocus();
        if (auto* edit = dynamic_cast<Edit*>(&control))
            edit->selectAll();
        return false;
    }
    return true;
}

}  // namespace platform
