#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Short display texts for byte counts, durations and transfer rates, and CSV cells that are
// safe to open in a spreadsheet. Decimal units (1 KB = 1000 bytes); the decimal separator is
// always ".", whatever the process locale.
namespace reruvaz::ZirnByteFormatter {

// "999 B", "1.5 KB", "2.0 MB", "1.50 GB", "2.00 TB"; a negative count shows as "0 B". The unit is
// chosen on the exact count and the quotient is only rounded when written, so 999,999 bytes
// read "1000.0 KB".
std::string format(std::int64_t bytes);

// The share saved by going from `original` to `optimized`, in percent; 0 when `original` is
// below 1, negative when the optimized size is larger.
double savingsPercent(std::int64_t original, std::int64_t optimized);

// "mm:ss" below an hour, else "h:mm:ss" with unpadded hours; seconds are rounded half away from
// zero and a negative duration shows as "00:00".
std::string formatDuration(double seconds);

// "999 B/s", "1.0 KB/s", "2.5 MB/s", "3.00 GB/s"; a negative or NaN rate shows as "0 B/s".
std::string formatRate(double bytesPerSecond);

// One quoted CSV cell. A text whose first character could start a spreadsheet formula
// (=, +, -, @, tab, a lone carriage return) gets an apostrophe in front so that it is shown,
// not evaluated; double quotes are doubled; line breaks stay inside the quotes.
std::string csvSafeField(std::string_view text);

} // namespace reruvaz::ZirnByteFormatter
