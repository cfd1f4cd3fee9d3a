#pragma once

#include "host/export.h"

#include <QFlags>
#include <QtGlobal>
#include <QtCore/qnamespace.h>

class QKeyEvent;

namespace host {

// Windows virtual key codes, the 16-bit codes that key-down handlers receive
// and may change. Letters are their upper-case ASCII code and digits their
// ASCII code, whatever the keyboard layout.
namespace vk {
inline constexpr quint16 Back = 8;
inline constexpr quint16 Tab = 9;
inline constexpr quint16 Return = 13;
inline constexpr quint16 Shift = 16;
inline constexpr quint16 Control = 17;
inline constexpr quint16 Menu = 18; // Alt
inline constexpr quint16 Pause = 19;
inline constexpr quint16 Capital = 20;
inline constexpr quint16 Escape = 27;
inline constexpr quint16 Space = 32;
inline constexpr quint16 Prior = 33; // Page Up
inline constexpr quint16 Next = 34;  // Page Down
inline constexpr quint16 End = 35;
inline constexpr quint16 Home = 36;
inline constexpr quint16 Left = 37;
inline constexpr quint16 Up = 38;
inline constexpr quint16 Right = 39;
inline constexpr quint16 Down = 40;
inline constexpr quint16 Snapshot = 44;
inline constexpr quint16 Insert = 45;
inline constexpr quint16 Delete = 46;
inline constexpr quint16 LWin = 91;
inline constexpr quint16 Apps = 93;
inline constexpr quint16 Numpad0 = 96;
inline constexpr quint16 Multiply = 106;
inline constexpr quint16 Add = 107;
inline constexpr quint16 Subtract = 109;
inline constexpr quint16 Decimal = 110;
inline constexpr quint16 Divide = 111;
inline constexpr quint16 F1 = 112; // F2..F24 follow in order
inline constexpr quint16 NumLock = 144;
inline constexpr quint16 Scroll = 145;
} // namespace vk

// The modifier and mouse-button state that comes with a key or mouse event.
enum class ShiftKey : quint8 {
    Shift = 0x01,
    Alt = 0x02,
    Ctrl = 0x04,
    Left = 0x08,   // mouse buttons held
    Right = 0x10,
    Middle = 0x20,
    Double = 0x40, // the second press of a double click
};
Q_DECLARE_FLAGS(ShiftState, ShiftKey)

// The virtual key code of a Qt key event; 0 for a key that has none (a
// character the layout produces without a key of its own, for instance).
QTR_HOST_EXPORT quint16 VirtualKeyOf(const QKeyEvent &event);
// The modifier state of a Qt key event (mouse buttons as held right now).
QTR_HOST_EXPORT ShiftState ShiftStateOf(const QKeyEvent &event);
QTR_HOST_EXPORT ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers,
                                        Qt::MouseButtons buttons = {});

} // namespace host

Q_DECLARE_OPERATORS_FOR_FLAGS(host::ShiftState)
