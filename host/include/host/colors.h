#pragma once

#include <QColor>

namespace host {

// Windows' default system colours and the named colours the module's layout
// uses. Inputs that must be filled are clInfoBk, display-only boxes
// clBtnFace; pictures use clOlive as their transparent colour.
inline const QColor clInfoBk{255, 255, 225};
inline const QColor clBtnFace{240, 240, 240};
inline const QColor clWindow{255, 255, 255};
inline const QColor clWindowText{0, 0, 0};
inline const QColor clHighlight{0, 120, 215};
inline const QColor clHighlightText{255, 255, 255};
inline const QColor clGrayText{109, 109, 109};
// Text of a disabled edit: greyer than clWindowText, so the field still
// reads as disabled, and dark enough to read on clBtnFace and clInfoBk
// (contrast above 6:1 on both; clGrayText is 4.5:1 on clBtnFace).
inline const QColor clDisabledText{85, 85, 85};

inline const QColor clBlack{0, 0, 0};
inline const QColor clWhite{255, 255, 255};
inline const QColor clBlue{0, 0, 255};
inline const QColor clRed{255, 0, 0};
inline const QColor clMaroon{128, 0, 0};
inline const QColor clLime{0, 255, 0};
inline const QColor clGreen{0, 128, 0};
inline const QColor clSilver{192, 192, 192};
inline const QColor clGray{128, 128, 128};
inline const QColor clOlive{128, 128, 0};
inline const QColor clYellow{255, 255, 0};

} // namespace host
