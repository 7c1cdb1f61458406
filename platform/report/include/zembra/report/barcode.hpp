// Bar codes as rows of modules (true: a bar) for the report's barcode item.
#pragma once

#include <QString>

#include <vector>

namespace zembra::report {

// Code 128: all digits of even length in code set C, anything else printable ASCII in set B;
// start, check symbol and stop included. Throws TemplateError for other characters.
std::vector<bool> code128Modules(const QString& text);
// EAN-13 of 12 digits (the check digit is added) or 13 (the check digit must be right).
std::vector<bool> ean13Modules(const QString& digits);
int ean13CheckDigit(const QString& twelveDigits);

} // namespace zembra::report
