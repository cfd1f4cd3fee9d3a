#pragma once

#include <QString>

// What a scan's text is by its shape alone, before it is looked up: the
// quantity typed in front of it ("12*"), and whether the rest can be an
// NF-e access key, a GTIN or a number. Which invoice or item it names is
// the index's question (scanindex.h).
struct ScanCode
{
    enum class Shape {
        Empty,         // nothing left after the multiplier
        AccessKey,     // 44 digits with a good modulo-11 check digit
        BadAccessKey,  // 44 digits whose check digit is wrong
        Gtin,          // 8, 12, 13 or 14 digits with a good check digit
        Digits,        // any other run of digits (an entry or invoice number)
        Text,          // anything else (a product tree code with its dots)
        BadMultiplier, // "0*...", or more than maxMultiplier
    };

    static constexpr int maxMultiplier = 9999;

    Shape shape = Shape::Empty;
    QString code;       // the text after the multiplier, trimmed
    int multiplier = 1; // the quantity typed before "*", 1 when none
    bool hasMultiplier = false;
    // The key's series and number (AccessKey only).
    int series = 0;
    int number = 0;
    // The 14-digit form of a GTIN (Gtin only).
    QString gtin14;

    // Reads one scan or typed line. A leading "N*" (N 1 .. maxMultiplier)
    // is the multiplier; "N*" alone is a multiplier with an Empty code, for
    // the scan that follows.
    static ScanCode parse(const QString &text);
};
