#include "currency.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "memory.h"
#include "misc.h"
#include "symbols.h"

namespace {

// A unit has at most 9 decimal places: the scale factor stops at 10^9.
constexpr int kMaxScaleSteps = 9;

// The significant decimal digits that a double holds for certain: an amount
// is taken as these digits say, so 1.005 (100.49999999999999 hundredths in
// binary) is half-way as written, and 1.0049999999999 is not.
constexpr int kSureDigits = 15;
// Powers of ten beyond this leave the exact rounding below: a scaled amount
// of more than 35 digits is far past what a double tells apart, and one of
// less than 10^-20 units rounds to 0.
constexpr int kMaxPower = 20;
// Scaled units up to this are whole numbers that fit the exact rounding.
constexpr double kMaxScaledUnit = 1e15;

// Scales unit by powers of ten until it is integral (at most 9 steps); returns
// the number of steps and leaves the scaled unit and its factor.
int scaleUnit(double *unit, double *factor) {
  int steps = 0;
  *factor = 1;
  while (steps < kMaxScaleSteps && !nearlyEqual(*unit, std::floor(*unit))) {
    *unit *= 10;
    *factor *= 10;
    ++steps;
  }
  return steps;
}

// Appends text to buf (of size bytes, len used), cutting it where buf ends.
void append(char *buf, size_t size, size_t *len, const char *text, size_t n) {
  if (*len + 1 >= size) return;
  size_t room = size - 1 - *len;
  if (n > room) n = room;
  memcpy(buf + *len, text, n);
  *len += n;
  buf[*len] = '\0';
}

// 10^n for n from 0 to kMaxPower.
__int128 powerOfTen(int n) {
  __int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// x (finite, not negative) rounded, halves up, to a whole number of the
// integral unit u after scaling by 10^steps: the count of units, decided on
// the amount's sure decimal digits. False when the amount is too large for
// its units to be told apart; it is left as it is then.
bool unitsOf(double x, int steps, long long u, __int128 *count) {
  char text[40];
  // d.dddddddddddddde+XX: the digits and the power of the first one.
  snprintf(text, sizeof text, "%.*e", kSureDigits - 1, x);
  long long digits = text[0] - '0';
  for (int i = 2; i <= kSureDigits; ++i) digits = digits * 10 + (text[i] - '0');
  const int power = static_cast<int>(strtol(text + kSureDigits + 2, nullptr, 10)) - (kSureDigits - 1) + steps;
  if (power > kMaxPower) return false;
  if (power >= 0) {
    const __int128 scaled = digits * powerOfTen(power);
    *count = scaled / u + (2 * (scaled % u) >= u ? 1 : 0);
  } else if (power < -kMaxPower) {
    *count = 0;
  } else {
    const __int128 below = u * powerOfTen(-power);
    *count = (2 * static_cast<__int128>(digits) + below) / (2 * below);
  }
  return true;
}

}  // namespace

double roundTo(double x, double unit) {
  if (!std::isfinite(unit) || unit <= 0) {
    error("Bad rounding unit %g, amount %g left unrounded", unit, x);
    return x;
  }
  if (!std::isfinite(x)) return x;
  const double sign = x < 0 ? -1 : 1;
  x = std::fabs(x);
  double factor;
  const int steps = scaleUnit(&unit, &factor);
  double r;
  if (unit >= 1 && unit <= kMaxScaledUnit && nearlyEqual(unit, std::round(unit))) {
    // A decimal step: 0.05 scales to 5.000000000000001, taken as 5.
    unit = std::round(unit);
    __int128 count;
    if (!unitsOf(x, steps, static_cast<long long>(unit), &count)) return sign * x;
    // Whole part and fraction apart, so that a count past 2^53 still gives
    // the double nearest to the amount.
    const __int128 scaled = count * static_cast<long long>(unit), scale = powerOfTen(steps);
    r = sign * (static_cast<double>(scaled / scale) + static_cast<double>(scaled % scale) / factor);
  } else {
    // No decimal step: rounded on the binary amount.
    r = sign * (std::floor((x * factor + unit / 2) / unit) * unit / factor);
  }
  // A negative amount that rounds to zero gives zero, not minus zero.
  return r == 0 ? 0.0 : r;
}

char *formatMoney(double x, double unit) {
  static char text[40];
  // The integer digits of any finite double fit here (at most 309).
  char digits[320];
  size_t len = 0;
  text[0] = '\0';

  double r = roundTo(x, unit);
  if (r < 0) {
    append(text, sizeof text, &len, "-", 1);
    r = -r;
  }
  double whole = std::floor(r);

  int decimals = unitDecimals(unit);
  char fraction[40] = "";
  if (decimals > 0 && std::isfinite(r)) {
    snprintf(fraction, sizeof fraction, "%.*f", decimals, r - whole);
    // A fraction a hair below 1 prints as "1.00": it belongs to the integer.
    if (fraction[0] == '1') {
      whole += 1;
      fraction[0] = '0';
    }
  }

  snprintf(digits, sizeof digits, "%.0f", whole);
  size_t count = strlen(digits);
  const char *sep = currencyThousands ? currencyThousands : "";
  size_t sepLen = strlen(sep);
  if (sepLen == 0 || !std::isfinite(whole)) {
    append(text, sizeof text, &len, digits, count);
  } else {
    size_t group = count % 3 == 0 ? 3 : count % 3;
    for (size_t i = 0; i < count; i += group, group = 3) {
      if (i > 0) append(text, sizeof text, &len, sep, sepLen);
      append(text, sizeof text, &len, digits + i, group);
    }
  }
  if (fraction[0]) append(text, sizeof text, &len, fraction + 1, strlen(fraction + 1));
  return text;
}

int unitDecimals(double unit) {
  double factor;
  return scaleUnit(&unit, &factor);
}

double withVat(double x, double unit) {
  double r = roundTo(x, unit);
  return roundTo(r + r * *taxesValue, unit);
}

double vatOnly(double x, double unit) { return withVat(x, unit) - roundTo(x, unit); }
