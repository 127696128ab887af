#pragma once
// Numbers as dialog controls show and take them: integers in decimal, float
// with 6 significant digits and double with 15 ("%.*g" with FLT_DIG and
// DBL_DIG), always with '.' whatever the user's locale.

#include <string>
#include <string_view>

namespace platform {

std::string formatInt(int value);
std::string formatUnsigned(unsigned value);
std::string formatFloat(float value);
std::string formatDouble(double value);

// Each accepts blanks and tabs around the number and nothing else; false
// leaves `out` unchanged.
bool parseInt(std::string_view text, int& out);
bool parseUnsigned(std::string_view text, unsigned& out);
bool parseDouble(std::string_view text, double& out);
bool parseFloat(std::string_view text, float& out);

// The largest magnitude a double member may hold when it becomes a float
// later: FLT_MAX rounded down to the 15 digits formatDouble shows, so the
// conversion stays finite and every value within it reads back from its box.
inline constexpr double kFloatDoubleLimit = 3.40282346638528e38;

}  // namespace platform
