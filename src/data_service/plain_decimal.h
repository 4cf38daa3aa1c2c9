#pragma once

#include <array>
#include <cfloat>
#include <cstdint>

namespace data_service {

struct PlainDecimal {
    const char* stop;  // the end of the number, or nullptr
    double value;
};

// The common short decimal numbers of a table ("-2.558803e-03", "0.0125", "17") converted inline: the
// digits form an integer m of at most 19 digits, and when m is at most 2^53 and the decimal exponent e
// is within ±22, both m and 10^|e| are exact doubles and one multiplication or division rounds m·10^e
// correctly (in the default rounding, to nearest): the same double std::from_chars gives. Anything
// else (more digits, larger exponents, "inf", "nan", a lone sign or point) gives a null stop and is
// left to std::from_chars.
//
// Reads [p, last) from an optional '-'. `Bounded` false leaves out the checks against `last`, for a
// caller that knows a byte ending the number (a line feed) comes before it.
template <bool Bounded = true>
inline PlainDecimal read_plain_decimal(const char* p, const char* const last) {
#if FLT_EVAL_METHOD != 0
    // Arithmetic carried out in a wider format would round twice.
    (void)p, (void)last;
    return {nullptr, 0.0};
#else
    constexpr std::uint64_t LARGEST_EXACT_MANTISSA = std::uint64_t{1} << 53;
    constexpr int MAX_DIGITS = 19;  // 10^19 - 1 still fits in 64 bits
    constexpr int MAX_EXACT_POWER = 22;
    static constexpr std::array<double, MAX_EXACT_POWER + 1> POWERS_OF_TEN = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0'); };
    const auto before_last = [last](const char* q) {
        if constexpr (Bounded) return q < last;
        return true;
    };

    const bool negative = before_last(p) && *p == '-';
    if (negative) ++p;
    std::uint64_t mantissa = 0;  // wraps past 19 digits, and is then not used
    const char* const integer_start = p;
    while (before_last(p) && digit(*p) < 10) mantissa = mantissa * 10 + digit(*p++);
    int digits = static_cast<int>(p - integer_start);
    int exponent = 0;
    if (before_last(p) && *p == '.') {
        const char* const fraction_start = ++p;
        while (before_last(p) && digit(*p) < 10) mantissa = mantissa * 10 + digit(*p++);
        exponent = -static_cast<int>(p - fraction_start);
        digits -= exponent;
    }
    if (digits == 0 || digits > MAX_DIGITS) return {nullptr, 0.0};
    if (before_last(p) && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        const bool negative_exponent = before_last(q) && *q == '-';
        if (before_last(q) && (*q == '-' || *q == '+')) ++q;
        // "1e", "1e+": std::from_chars decides
        if (!before_last(q) || digit(*q) >= 10) return {nullptr, 0.0};
        int written = 0;
        while (before_last(q) && digit(*q) < 10) {
            if (written < 10'000) written = written * 10 + static_cast<int>(digit(*q));
            ++q;
        }
        exponent += negative_exponent ? -written : written;
        p = q;
    }
    if (mantissa > LARGEST_EXACT_MANTISSA || exponent < -MAX_EXACT_POWER || exponent > MAX_EXACT_POWER) {
        return {nullptr, 0.0};
    }
    const double magnitude =
        exponent < 0 ? static_cast<double>(mantissa) / POWERS_OF_TEN[static_cast<std::size_t>(-exponent)]
                     : static_cast<double>(mantissa) * POWERS_OF_TEN[static_cast<std::size_t>(exponent)];
    return {p, negative ? -magnitude : magnitude};
#endif
}

}  // namespace data_service
