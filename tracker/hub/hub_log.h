#pragma once

#include <functional>
#include <string>

namespace pontel {

// The tracker's log as the hub side sees it.
struct HubLog {
    // The normal log.
    std::function<void(const std::string&)> print;
    // The data log: the dialog prefixes "[DATA]: " and shows it only while
    // "Display Log Data" is ticked.
    std::function<void(const std::string&)> printData;
    // Whether data lines are wanted at all, so none is built per packet when
    // nobody shows it; empty means always.
    std::function<bool()> dataLogOn;

    void line(const std::string& text) const {
        if (print)
            print(text);
    }
    bool dataOn() const { return printData && (!dataLogOn || dataLogOn()); }
    void data(const std::string& text) const {
        if (dataOn())
            printData(text);
    }
};

}  // namespace pontel
