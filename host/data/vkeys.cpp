/*
 * Translates Qt key events into Windows virtual-key codes, and Qt modifiers and mouse buttons into
 * one ShiftState. A native code is taken first on Windows; otherwise the Qt key goes through the
 * keypad table, the letter, digit and function-key ranges, the named keys, and last the US-layout
 * punctuation tables. Each helper answers 0 for a key it does not know, which sends the search on,
 * and a final 0 means no code was found.
 */
#include "host/vkeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace host {

namespace {

// OEM keys of a US layout, also reached through their shifted characters;
// the Brazilian cedilla sits where the US semicolon is.
quint16 oemKey(int key)
{
    switch (key) {
    case Qt::Key_Semicolon: case Qt::Key_Colon: case Qt::Key_Ccedilla: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: return 0;
    }
}

// Shifted digits of a US layout give back their digit key.
quint16 shiftedDigit(int key)
{
    // Qt names a key by the character it produced, so Shift+2 on that layout arrives as Key_At and
    // must go back to '2'.
    switch (key) {
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
    }
}

// With the keypad modifier, Key_7 becomes Numpad0 + 7 rather than '7'. Keys outside this table,
// such as Home or Enter on the keypad, give 0 and are found among the named keys.
quint16 keypadKey(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return quint16(vk::Numpad0 + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Asterisk: return vk::Multiply;
    case Qt::Key_Plus: return vk::Add;
    case Qt::Key_Minus: return vk::Subtract;
    case Qt::Key_Period: case Qt::Key_Comma: return vk::Decimal;
    case Qt::Key_Slash: return vk::Divide;
    default: return 0;
    }
}

} // namespace

quint16 VirtualKeyOf(const QKeyEvent &event)
{
#ifdef Q_OS_WIN
    // Synthesised events usually carry no native code and fall through to the mapping below.
    if (event.nativeVirtualKey() != 0)
        return quint16(event.nativeVirtualKey());
#endif
    const int key = event.key();
    // Has to come before the digit range and the punctuation tables: Key_Asterisk is Multiply here
    // but '8' in shiftedDigit, and Key_Plus is Add here but 187 in oemKey.
    if (event.modifiers().testFlag(Qt::KeypadModifier)) {
        if (const quint16 code = keypadKey(key))
            return code;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint16(key); // Qt's letter keys are the upper-case ASCII codes
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return quint16(key);
    // Relies on both sequences being contiguous: Key_F5 gives vk::F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return quint16(vk::F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return vk::Back;
    // Qt reports Shift+Tab as Key_Backtab; the shift itself shows only in ShiftStateOf.
    case Qt::Key_Tab: case Qt::Key_Backtab: return vk::Tab;
    case Qt::Key_Return: case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Control;
    case Qt::Key_Alt: case Qt::Key_AltGr: return vk::Menu;
    case Qt::Key_Pause: return vk::Pause;
    case Qt::Key_CapsLock: return vk::Capital;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Print: return vk::Snapshot;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Meta: case Qt::Key_Super_L: return vk::LWin;
    case Qt::Key_Menu: return vk::Apps;
    case Qt::Key_NumLock: return vk::NumLock;
    case Qt::Key_ScrollLock: return vk::Scroll;
    default: break;
    }
    if (const quint16 code = shiftedDigit(key))
        return code;
    return oemKey(key);
}

ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    ShiftState state;
    state.setFlag(ShiftKey::Shift, modifiers.testFlag(Qt::ShiftModifier));
    state.setFlag(ShiftKey::Alt, modifiers.testFlag(Qt::AltModifier));
    state.setFlag(ShiftKey::Ctrl, modifiers.testFlag(Qt::ControlModifier));
    state.setFlag(ShiftKey::Left, buttons.testFlag(Qt::LeftButton));
    state.setFlag(ShiftKey::Right, buttons.testFlag(Qt::RightButton));
    state.setFlag(ShiftKey::Middle, buttons.testFlag(Qt::MiddleButton));
    return state;
}

ShiftState ShiftStateOf(const QKeyEvent &event)
{
    // A key event carries no mouse buttons, so the application's current button state is used.
    return ShiftStateOf(event.modifiers(), QGuiApplication::mouseButtons());
}

} // namespace host
