#pragma once
// The text Python's repr() gives a float: shortest round-trip digits, positional between 1e-4
// and 1e16 with ".0" for whole numbers ("100000.0", "0.001"), exponent form outside ("1e-05",
// "1e+16", "1.5e+20"); "nan", "inf", "-inf". Stored data and files written by the system use it.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vx {

inline std::string py_float_repr(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr); // [-]d[.ddd]e(+|-)XX
    const bool neg = !sci.empty() && sci[0] == '-';
    if (neg)
        sci.erase(0, 1);
    const size_t epos = sci.find('e');
    const int exp10 = std::stoi(sci.substr(epos + 1));
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.')
            digits += c;
    const int decpt = exp10 + 1; // position of the decimal point relative to the digits
    std::string out;
    if (decpt > -4 && decpt <= 16) {
        if (decpt <= 0)
            out = "0." + std::string(static_cast<size_t>(-decpt), '0') + digits;
        else if (static_cast<size_t>(decpt) >= digits.size())
            out = digits + std::string(static_cast<size_t>(decpt) - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, static_cast<size_t>(decpt)) + "." +
                  digits.substr(static_cast<size_t>(decpt));
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
        out += ebuf;
    }
    return neg ? "-" + out : out;
}

} // namespace vx
