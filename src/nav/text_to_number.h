#pragma once

namespace talvorn {

// The number at the start of a zero-terminated field text, read the way the
// C library's atof reads it: leading white space, optional sign, digits with
// an optional decimal point and exponent, stopping at the first other
// character; 0.0 when the text holds no number. Unlike strtod it never reads
// "inf", "nan" or hexadecimal forms. Returns false, leaving value alone, when
// the number does not fit a finite double (for instance 9e999).
bool textToNumber(const char* text, double& value);

}  // namespace talvorn
