/*
 * Checks the money rounding, formatting and VAT helpers against fixed expectations and, for
 * rounding, against Python's decimal module run as a child process. The Money fixture copies the
 * VAT rate behind taxesValue before each test and restores it afterwards, and it clears the
 * thousands separator, so tests may change both freely. fmt copies formatMoney's text into a
 * std::string because formatMoney returns one shared buffer that its next call overwrites. product
 * and decimalRounding build the two sides of the cross-check: the double a formula would compute,
 * and the exact decimal result rounded half away from zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "currency.h"
#include "memory.h"
#include "process.h"
#include "symbols.h"

namespace {

// Sets currency-thousands (null: unset) and the VAT rate for one test.
class Money : public ::testing::Test {
 protected:
  // Copies the value, not the pointer, so TearDown can undo a test that writes through taxesValue.
  void SetUp() override { savedTaxes = *taxesValue; }
  void TearDown() override {
    *taxesValue = savedTaxes;
    // Leaves currencyThousands unset for the next test, whatever separator this one chose.
    thousands(nullptr);
  }
  // A non-null sep is stored through storeConfigString. Null hands the current string to
  // memRealloc with size zero and stores the result, so the unset case can be tested apart from
  // the empty separator.
  static void thousands(const char *sep) {
    if (sep)
      storeConfigString(&currencyThousands, sep, nullptr);
    else
      currencyThousands = static_cast<char *>(memRealloc(currencyThousands, 0));
  }
  double savedTaxes = 0;
};

// Copies the text at once, because formatMoney's buffer is reused by its next call, as
// NextCallOverwritesTheText shows.
std::string fmt(double x, double unit) { return formatMoney(x, unit); }

// The product of factors written as decimals ("2.3*0.45"), as a formula
// computes it in doubles, left to right.
double product(const std::string &factors) {
  double x = 1;
  std::istringstream in(factors);
  // Each factor is parsed to its nearest double and multiplied in order, so "2.3*0.45" gives the
  // same double as the C++ expression 2.3 * 0.45, rounding error included.
  for (std::string f; std::getline(in, f, '*');) x *= strtod(f.c_str(), nullptr);
  return x;
}

// Python's decimal: each product exact, rounded half away from zero to a
// multiple of unit, with unit's decimals; one a line.
std::vector<std::string> decimalRounding(const std::vector<std::pair<std::string, std::string>> &rows) {
  // Runs python3 directly; after the script, each pair of arguments is one row of factors and
  // unit.
  testsupport::Command python;
  python.program = "/usr/bin/python3";
  python.overlay = false;
  // The script multiplies exact Decimals, divides by the unit, rounds to an integer with
  // ROUND_HALF_UP (away from zero in decimal), multiplies back and quantizes to the unit's
  // exponent. So unit 0.05 prints two decimals and unit 1 prints none.
  python.args = {"-c",
                 "import sys, functools, decimal as d\n"
                 "for a, u in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                 "  x = functools.reduce(lambda p, f: p * d.Decimal(f), a.split('*'), d.Decimal(1))\n"
                 "  u = d.Decimal(u)\n"
                 "  r = (x / u).to_integral_value(rounding=d.ROUND_HALF_UP) * u\n"
                 "  print(r.quantize(d.Decimal(1).scaleb(u.as_tuple().exponent)))\n"};
  // Appends factors, then unit, for every row, which matches the script's argv[1::2] and
  // argv[2::2] pairing.
  for (const auto &[factors, unit] : rows) python.args.insert(python.args.end(), {factors, unit});
  std::vector<std::string> lines;
  // Only standard output is read; if python3 cannot run, fewer lines come back and the caller's
  // size check fails.
  std::istringstream out(testsupport::run(python).out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Halves go away from zero at any unit: 0.125 at 0.01 becomes 0.13, and -1.25 at 0.5 becomes -1.5.
// The 0.05 cases use EXPECT_DOUBLE_EQ, which allows a few ulps of difference.
TEST_F(Money, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(roundTo(10.5, 1), 11);
  EXPECT_EQ(roundTo(-10.5, 1), -11);
  EXPECT_EQ(roundTo(10.49, 1), 10);
  EXPECT_EQ(roundTo(0.125, 0.01), 0.13);
  EXPECT_EQ(roundTo(-0.125, 0.01), -0.13);
  EXPECT_EQ(roundTo(0.124, 0.01), 0.12);
  EXPECT_EQ(roundTo(1.25, 0.5), 1.5);
  EXPECT_EQ(roundTo(1.24, 0.5), 1.0);
  EXPECT_EQ(roundTo(-1.25, 0.5), -1.5);
  EXPECT_DOUBLE_EQ(roundTo(1.12, 0.05), 1.10);
  EXPECT_DOUBLE_EQ(roundTo(1.125, 0.05), 1.15);
  EXPECT_DOUBLE_EQ(roundTo(-1.125, 0.05), -1.15);
  EXPECT_EQ(roundTo(1234, 10), 1230);
  EXPECT_EQ(roundTo(1235, 10), 1240);
  EXPECT_EQ(roundTo(0, 1), 0);
  // Zero is never negative, however it was reached.
  EXPECT_FALSE(std::signbit(roundTo(-0.4, 1)));
  EXPECT_FALSE(std::signbit(roundTo(-0.004, 0.01)));
  // Negative zero as input also comes back as positive zero.
  EXPECT_FALSE(std::signbit(roundTo(-0.0, 1)));
}

// A unit that is zero, negative, infinite or NaN returns the amount untouched instead of being
// divided by.
TEST_F(Money, BadUnitGivesAmountBackAndNeverHangs) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(roundTo(12.345, 0), 12.345);
  EXPECT_EQ(roundTo(12.345, -1), 12.345);
  EXPECT_EQ(roundTo(12.345, inf), 12.345);
  EXPECT_EQ(roundTo(12.345, nan), 12.345);
  // More than nine decimals: the scaling stops at 10^9 and the result is finite.
  EXPECT_TRUE(std::isfinite(roundTo(12.345, 1e-12)));
  // Pi never becomes a whole number when scaled by powers of ten, so it also reaches the
  // nine-decimal cap.
  EXPECT_TRUE(std::isfinite(roundTo(12.345, M_PI)));
  // At exactly nine decimals, the result stays within 1e-9 of the amount.
  EXPECT_NEAR(roundTo(12.3456789, 1e-9), 12.3456789, 1e-9);
}

// Digits are grouped in threes and joined by the separator. The number of decimals matches the
// unit's. A result that rounds to zero has no minus sign.
TEST_F(Money, FormatsGroupsAndDecimals) {
  thousands(" ");
  EXPECT_EQ(fmt(1234567.891, 0.01), "1 234 567.89");
  EXPECT_EQ(fmt(-1234.5, 1), "-1 235");
  EXPECT_EQ(fmt(0.004, 0.01), "0.00");
  // Rounding happens before grouping: 999.5 becomes 1000 and then gains a separator.
  EXPECT_EQ(fmt(999.5, 1), "1 000");
  EXPECT_EQ(fmt(0.4, 1), "0");
  EXPECT_EQ(fmt(-0.4, 1), "0");
  EXPECT_EQ(fmt(-0.004, 0.01), "0.00");
  EXPECT_EQ(fmt(123, 1), "123");
  EXPECT_EQ(fmt(1234, 1), "1 234");
  EXPECT_EQ(fmt(123456, 1), "123 456");
  EXPECT_EQ(fmt(-123456.7, 0.5), "-123 456.5");
  // Unit 0.05 has two decimals, so 1.10 keeps its trailing zero.
  EXPECT_EQ(fmt(1.12, 0.05), "1.10");
  EXPECT_EQ(fmt(1.125, 0.05), "1.15");
  EXPECT_EQ(fmt(-5.005, 0.01), "-5.01");
  // Unit 0.001 gives three decimals even for a whole amount.
  EXPECT_EQ(fmt(7, 0.001), "7.000");
  EXPECT_EQ(fmt(1e15, 1), "1 000 000 000 000 000");

  // A separator of several characters is copied whole between groups.
  thousands("&nbsp;");
  EXPECT_EQ(fmt(1234567.891, 0.01), "1&nbsp;234&nbsp;567.89");
  EXPECT_EQ(fmt(-1234, 1), "-1&nbsp;234");

  // An empty separator and an unset one both print the digits ungrouped.
  thousands("");
  EXPECT_EQ(fmt(1234567.891, 0.01), "1234567.89");
  EXPECT_EQ(fmt(-1234.5, 1), "-1235");
  thousands(nullptr);
  EXPECT_EQ(fmt(-1234.5, 1), "-1235");
}

TEST_F(Money, FractionCloseToOneCarriesIntoTheInteger) {
  // 0.011 never scales to a whole number from above, so it is scaled nine
  // times; 11 then rounds to 10.999999999999998, whose fraction prints as 1.
  EXPECT_EQ(fmt(11, 0.011), "11.000000000");
  EXPECT_EQ(fmt(22, 0.022), "22.000000000");
}

// The text is cut at 39 characters. 1e18 with a six-character separator needs more, so it stops
// partway through a separator, and a 500-comma separator leaves one digit plus 38 commas.
TEST_F(Money, FormatNeverWritesPastItsBuffer) {
  thousands("&nbsp;");
  std::string big = fmt(1e18, 1);
  EXPECT_EQ(big.size(), 39u);
  EXPECT_EQ(big.substr(0, 14), "1&nbsp;000&nbs");
  EXPECT_LE(strlen(formatMoney(-1e300, 0.01)), 39u);
  std::string longSep(500, ',');
  thousands(longSep.c_str());
  EXPECT_EQ(fmt(1234567, 1), "1" + std::string(38, ','));
  thousands(" ");
  EXPECT_EQ(fmt(std::numeric_limits<double>::infinity(), 0.01), "inf");
  EXPECT_EQ(fmt(-std::numeric_limits<double>::infinity(), 1), "-inf");
  EXPECT_EQ(fmt(std::numeric_limits<double>::quiet_NaN(), 1), "nan");
}

// Both calls return the same pointer, so a caller still holding the first result sees the second
// text.
TEST_F(Money, NextCallOverwritesTheText) {
  char *first = formatMoney(1, 1);
  char *second = formatMoney(2, 1);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "2");
}

// The amount is rounded to the unit, VAT is taken on that rounded amount, and the sum is rounded
// again. For example, 10.4 at unit 1 is 10, and adding 20% gives 12.
TEST_F(Money, TaxIsOnTheRoundedAmountAndRoundedAgain) {
  *taxesValue = 0.2;
  EXPECT_EQ(withVat(10.4, 1), 12);
  EXPECT_EQ(vatOnly(10.4, 1), 2);
  EXPECT_DOUBLE_EQ(withVat(10.004, 0.01), 12.0);
  EXPECT_DOUBLE_EQ(withVat(0.125, 0.01), 0.16);  // 0.13 + 0.026 = 0.156
  // vatOnly rounds the tax by itself: 0.026 becomes 0.03.
  EXPECT_DOUBLE_EQ(vatOnly(0.125, 0.01), 0.03);
  EXPECT_EQ(withVat(-10.5, 1), -13);  // -11 - 2.2 = -13.2
  *taxesValue = 0;
  EXPECT_EQ(withVat(10.4, 1), 10);
  EXPECT_EQ(vatOnly(10.4, 1), 0);
}

TEST_F(Money, HalvesAsWrittenRoundAwayFromZeroAtEveryUnit) {
  // Per unit, amounts as written and what they round to: half-way ones and
  // their negatives, then ones that are not half-way.
  const std::pair<double, std::string> rows[] = {
      {0.01, "1.005 1.01 0.285 0.29 1.015 1.02 1.035 1.04 9.405 9.41 2.675 2.68 0.145 0.15 -1.005 -1.01 -0.285 -0.29 "
             "-1.015 -1.02 -1.035 -1.04 -9.405 -9.41 -2.675 -2.68 -0.145 -0.15 8.505 8.51 1234567.005 1234567.01 "
             "1.0049999 1.00 -0.2849 -0.28 1234567.004999 1234567.00"},
      {0.001, "1.0005 1.001 -0.2855 -0.286 9.4005 9.401 1.0004 1.000"},
      {0.05, "1.025 1.05 -0.275 -0.30 9.425 9.45 1.0749 1.05"},
      {1, "0.5 1 -2.5 -3 1004.5 1005 2.4999 2"},
  };
  // Each row's text is read as alternating amount and expected result, so its words must come in
  // pairs.
  for (const auto &[unit, amounts] : rows) {
    std::istringstream in(amounts);
    std::string amount, rounded;
    while (in >> amount >> rounded) EXPECT_EQ(fmt(strtod(amount.c_str(), nullptr), unit), rounded) << amount;
  }
  // Products as formulas compute them.
  EXPECT_EQ(fmt(2.3 * 0.45, 0.01), "1.04");
  EXPECT_EQ(fmt(-20.9 * 0.45, 0.01), "-9.41");
}

// Each row is turned into the double a formula would produce and then formatted. The expectation
// is Python's exact decimal product, rounded, so formatMoney must round the decimal digits a
// double shows rather than its binary value.
TEST_F(Money, RoundsAsDecimalArithmeticDoesOnTheDigitsADoubleHolds) {
  // Half-way as written, and just below a half within the fifteen digits.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"1.005", "0.01"},         {"2.675", "0.01"},           {"2.3*0.45", "0.01"},
      {"0.1*3*3.45", "0.01"},    {"-0.1*3*3.45", "0.01"},     {"9999999.994999", "0.01"},
      {"1.0049999999999", "0.01"}, {"10000000.004999", "0.01"}, {"-10000000.005", "0.01"},
      {"1.15*100", "1"},         {"0.0149999999999", "0.01"}, {"123456789.0125", "0.05"},
      {"0.285*3", "0.001"},      {"4.35*100", "0.5"},         {"1234567890.12345", "0.0001"},
      {"652667256151000", "0.001"},
  };
  // All rows go to one python3 run, so output lines match rows by index.
  std::vector<std::string> expected = decimalRounding(rows);
  ASSERT_EQ(expected.size(), rows.size()) << "python3 is missing";
  for (size_t i = 0; i < rows.size(); ++i) {
    // The unit also goes through strtod, while the Python side reads the same text as an exact
    // decimal.
    const double unit = strtod(rows[i].second.c_str(), nullptr);
    EXPECT_EQ(fmt(product(rows[i].first), unit), expected[i]) << rows[i].first << " at " << rows[i].second;
  }
}
