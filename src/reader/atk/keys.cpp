#include "reader/atk/keys.h"

#include <cstddef>

#include <GLFW/glfw3.h>

namespace reader {
namespace {

// X11's modifier masks.
constexpr guint SHIFT_MASK = 1 << 0, LOCK_MASK = 1 << 1, CONTROL_MASK = 1 << 2, MOD1_MASK = 1 << 3,
                MOD2_MASK = 1 << 4, MOD4_MASK = 1 << 6;

struct Keysym {
    int key;
    guint keysym;
    const char* name;
};

// The keys whose keysym is not their text: what readers bind their commands to.
constexpr Keysym KEYSYMS[] = {
    {GLFW_KEY_SPACE, 0x0020, "space"},
    {GLFW_KEY_ESCAPE, 0xff1b, "Escape"},
    {GLFW_KEY_ENTER, 0xff0d, "Return"},
    {GLFW_KEY_TAB, 0xff09, "Tab"},
    {GLFW_KEY_BACKSPACE, 0xff08, "BackSpace"},
    {GLFW_KEY_INSERT, 0xff63, "Insert"},
    {GLFW_KEY_DELETE, 0xffff, "Delete"},
    {GLFW_KEY_RIGHT, 0xff53, "Right"},
    {GLFW_KEY_LEFT, 0xff51, "Left"},
    {GLFW_KEY_DOWN, 0xff54, "Down"},
    {GLFW_KEY_UP, 0xff52, "Up"},
    {GLFW_KEY_PAGE_UP, 0xff55, "Page_Up"},
    {GLFW_KEY_PAGE_DOWN, 0xff56, "Page_Down"},
    {GLFW_KEY_HOME, 0xff50, "Home"},
    {GLFW_KEY_END, 0xff57, "End"},
    {GLFW_KEY_CAPS_LOCK, 0xffe5, "Caps_Lock"},
    {GLFW_KEY_SCROLL_LOCK, 0xff14, "Scroll_Lock"},
    {GLFW_KEY_NUM_LOCK, 0xff7f, "Num_Lock"},
    {GLFW_KEY_PRINT_SCREEN, 0xff61, "Print"},
    {GLFW_KEY_PAUSE, 0xff13, "Pause"},
    {GLFW_KEY_F1, 0xffbe, "F1"},
    {GLFW_KEY_F2, 0xffbf, "F2"},
    {GLFW_KEY_F3, 0xffc0, "F3"},
    {GLFW_KEY_F4, 0xffc1, "F4"},
    {GLFW_KEY_F5, 0xffc2, "F5"},
    {GLFW_KEY_F6, 0xffc3, "F6"},
    {GLFW_KEY_F7, 0xffc4, "F7"},
    {GLFW_KEY_F8, 0xffc5, "F8"},
    {GLFW_KEY_F9, 0xffc6, "F9"},
    {GLFW_KEY_F10, 0xffc7, "F10"},
    {GLFW_KEY_F11, 0xffc8, "F11"},
    {GLFW_KEY_F12, 0xffc9, "F12"},
    {GLFW_KEY_KP_DIVIDE, 0xffaf, "KP_Divide"},
    {GLFW_KEY_KP_MULTIPLY, 0xffaa, "KP_Multiply"},
    {GLFW_KEY_KP_SUBTRACT, 0xffad, "KP_Subtract"},
    {GLFW_KEY_KP_ADD, 0xffab, "KP_Add"},
    {GLFW_KEY_KP_ENTER, 0xff8d, "KP_Enter"},
    {GLFW_KEY_KP_EQUAL, 0xffbd, "KP_Equal"},
    {GLFW_KEY_LEFT_SHIFT, 0xffe1, "Shift_L"},
    {GLFW_KEY_LEFT_CONTROL, 0xffe3, "Control_L"},
    {GLFW_KEY_LEFT_ALT, 0xffe9, "Alt_L"},
    {GLFW_KEY_LEFT_SUPER, 0xffeb, "Super_L"},
    {GLFW_KEY_RIGHT_SHIFT, 0xffe2, "Shift_R"},
    {GLFW_KEY_RIGHT_CONTROL, 0xffe4, "Control_R"},
    {GLFW_KEY_RIGHT_ALT, 0xffea, "Alt_R"},
    {GLFW_KEY_RIGHT_SUPER, 0xffec, "Super_R"},
    {GLFW_KEY_MENU, 0xff67, "Menu"},
};
// Shift+Tab is its own keysym on X11. Not a row above: no token of GLFW's stands for
// it, and a key GLFW has no token for (GLFW_KEY_UNKNOWN) must not match one.
constexpr Keysym SHIFT_TAB{GLFW_KEY_TAB, 0xfe20, "ISO_Left_Tab"};

// The keypad with Num Lock on, and off: the digits, then the decimal point. Readers bind
// their review commands to the keypad with Num Lock off.
constexpr Keysym KEYPAD_ON[] = {
    {GLFW_KEY_KP_0, 0xffb0, "KP_0"}, {GLFW_KEY_KP_1, 0xffb1, "KP_1"}, {GLFW_KEY_KP_2, 0xffb2, "KP_2"},
    {GLFW_KEY_KP_3, 0xffb3, "KP_3"}, {GLFW_KEY_KP_4, 0xffb4, "KP_4"}, {GLFW_KEY_KP_5, 0xffb5, "KP_5"},
    {GLFW_KEY_KP_6, 0xffb6, "KP_6"}, {GLFW_KEY_KP_7, 0xffb7, "KP_7"}, {GLFW_KEY_KP_8, 0xffb8, "KP_8"},
    {GLFW_KEY_KP_9, 0xffb9, "KP_9"}, {GLFW_KEY_KP_DECIMAL, 0xffae, "KP_Decimal"},
};
constexpr Keysym KEYPAD_OFF[] = {
    {GLFW_KEY_KP_0, 0xff9e, "KP_Insert"}, {GLFW_KEY_KP_1, 0xff9c, "KP_End"},
    {GLFW_KEY_KP_2, 0xff99, "KP_Down"},   {GLFW_KEY_KP_3, 0xff9b, "KP_Page_Down"},
    {GLFW_KEY_KP_4, 0xff96, "KP_Left"},   {GLFW_KEY_KP_5, 0xff9d, "KP_Begin"},
    {GLFW_KEY_KP_6, 0xff98, "KP_Right"},  {GLFW_KEY_KP_7, 0xff95, "KP_Home"},
    {GLFW_KEY_KP_8, 0xff97, "KP_Up"},     {GLFW_KEY_KP_9, 0xff9a, "KP_Page_Up"},
    {GLFW_KEY_KP_DECIMAL, 0xff9f, "KP_Delete"},
};

template <std::size_t N>
const Keysym* find(const Keysym (&table)[N], int key)
{
    for (const Keysym& k : table) {
        if (k.key == key) return &k;
    }
    return nullptr;
}

// X11's keysym of a character: Latin-1 is itself, the rest of Unicode is offset.
guint keysym_of_character(gunichar c) { return (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) ? c : 0x01000000 | c; }

}  // namespace

AtkKey atk_key_of(const Key& key)
{
    AtkKey out{};
    out.press = key.press;
    out.state = ((key.mods & GLFW_MOD_SHIFT) ? SHIFT_MASK : 0) | ((key.mods & GLFW_MOD_CAPS_LOCK) ? LOCK_MASK : 0) |
                ((key.mods & GLFW_MOD_CONTROL) ? CONTROL_MASK : 0) | ((key.mods & GLFW_MOD_ALT) ? MOD1_MASK : 0) |
                ((key.mods & GLFW_MOD_NUM_LOCK) ? MOD2_MASK : 0) | ((key.mods & GLFW_MOD_SUPER) ? MOD4_MASK : 0);
    out.keycode = static_cast<guint16>(key.scancode);
    out.timestamp = key.time;
    out.length = static_cast<gint>(key.text.size());
    const Keysym* named = key.key == GLFW_KEY_TAB && (key.mods & GLFW_MOD_SHIFT) ? &SHIFT_TAB
                          : (key.mods & GLFW_MOD_NUM_LOCK)                 ? find(KEYPAD_ON, key.key)
                                                                           : find(KEYPAD_OFF, key.key);
    if (!named) named = find(KEYSYMS, key.key);
    // A printable key is its text, or without one (a Ctrl chord) the layout's name of it.
    const std::string& printed = key.text.empty() ? key.name : key.text;
    gunichar first = printed.empty() ? 0 : g_utf8_get_char_validated(printed.c_str(), -1);
    if (first == static_cast<gunichar>(-1) || first == static_cast<gunichar>(-2)) first = 0;
    out.keyval = named ? named->keysym : first ? keysym_of_character(first) : 0xffffff /* VoidSymbol */;
    // As GTK: the text when it shows a character (or comes with Ctrl), else the keysym's name.
    if (!key.text.empty() && ((key.mods & GLFW_MOD_CONTROL) || g_unichar_isgraph(first))) out.string = key.text;
    else if (named) out.string = named->name;
    else out.string = printed;
    return out;
}

}  // namespace reader
