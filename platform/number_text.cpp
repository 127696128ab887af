#include "platform/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

namespace platform {

namespace {

template <class T>
std::string formatGeneral(T value, int digits) {
    char buffer[64];
    // to_chars with a precision works as printf("%.*g") in the C locale.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string formatInt(int value) { return std::to_string(value); }

std::string formatUnsigned(unsigned value) { return std::to_string(value); }

std::string formatFloat(float value) { return formatGeneral(value, FLT_DIG); }

std::string formatDouble(double value) { return formatGeneral(value, DBL_DIG); }

namespace {

// Blanks around, then one optional '+' (from_chars takes only '-').
bool prepare(std::string_view& text, bool allowMinus) {
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return false;
    }
    if (text.empty() || text.front() == '+' || text.front() == ' ' || text.front() == '\t')
        return false;
    return allowMinus || text.front() != '-';
}

// The whole text, blanks around aside, as one number; `out` is left alone
// unless it all reads.
template <class T>
bool parseNumber(std::string_view text, bool allowMinus, T& out) {
    if (!prepare(text, allowMinus))
        return false;
    T value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return false;
    // Infinity and NaN would pass every range check and poison later arithmetic.
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            return false;
    }
    out = value;
    return true;
}

}  // namespace

bool parseInt(std::string_view text, int& out) { return parseNumber(text, true, out); }

bool parseUnsigned(std::string_view text, unsigned& out) { return parseNumber(text, false, out); }

bool parseDouble(std::string_view text, double& out) { return parseNumber(text, true, out); }

bool parseFloat(std::string_view text, float& out) {
    double value = 0;
    if (!parseDouble(text, value) || std::fabs(value) > std::numeric_limits<float>::max())
        return false;
    out = static_cast<float>(value);
    return true;
}

}  // namespace platform
