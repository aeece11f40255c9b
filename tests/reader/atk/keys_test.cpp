// The window's keys as ATK's key event listeners are given them, checked against X11's
// own keysyms and modifier masks (X11/keysymdef.h, X11/X.h), not against our table.

#include <gtest/gtest.h>

#include <ios>
#include <string>

#include <GLFW/glfw3.h>

#include "reader/atk/keys.h"

// Last: X11's headers define short macros (None, Success) that nothing above should see.
#include <X11/X.h>
#include <X11/keysym.h>

namespace {

// A keysym and its name, both from X11's header: the name is what follows "XK_".
#define NAMED(symbol) XK_##symbol, #symbol

constexpr int SHIFT = GLFW_MOD_SHIFT, CONTROL = GLFW_MOD_CONTROL, ALT = GLFW_MOD_ALT, SUPER = GLFW_MOD_SUPER,
              CAPS = GLFW_MOD_CAPS_LOCK, NUM = GLFW_MOD_NUM_LOCK;
constexpr bool PRESS = true, RELEASE = false;

struct Row {
    const char* reason;
    bool press;
    int key;           // GLFW's token
    int mods;          // GLFW's modifier bits
    const char* text;  // what the press types
    const char* name;  // the layout's name of a printable key
    unsigned keyval;
    const char* string;
    unsigned state;
    int length;
};

// On X11 Alt is Mod1, Num Lock Mod2 and Super Mod4, as the keyboard's default map binds
// them and as readers expect.
const Row ROWS[] = {
    // Printable keys: the keysym of what they type, and the text itself.
    {"a letter is its character's keysym, and tells its text", PRESS, GLFW_KEY_A, 0, "a", "a", XK_a, "a", 0, 1},
    {"Shift's capital is the capital's keysym, with Shift's mask", PRESS, GLFW_KEY_A, SHIFT, "A", "a", XK_A, "A",
     ShiftMask, 1},
    {"Caps Lock's capital comes with Caps Lock's mask", PRESS, GLFW_KEY_A, CAPS, "A", "a", XK_A, "A", LockMask, 1},
    {"a digit is its character's keysym", PRESS, GLFW_KEY_7, 0, "7", "7", XK_7, "7", 0, 1},
    {"a Latin-1 letter is its own keysym; the length counts bytes", PRESS, GLFW_KEY_2, 0, "\u00e9", "\u00e9",
     XK_eacute, "\u00e9", 0, 2},
    {"a character past Latin-1 is its Unicode keysym", PRESS, GLFW_KEY_B, SHIFT, "\u1e02", "b", XK_Babovedot,
     "\u1e02", ShiftMask, 3},
    {"a Ctrl chord types nothing: the layout's name gives the keysym and the text", PRESS, GLFW_KEY_C, CONTROL, "",
     "c", XK_c, "c", ControlMask, 0},
    {"Super types its letter still, with Super's mask", PRESS, GLFW_KEY_A, SUPER, "a", "a", XK_a, "a", Mod4Mask, 1},
    {"a release types nothing and is its press's keysym", RELEASE, GLFW_KEY_A, 0, "", "a", XK_a, "a", 0, 0},
    {"a space shows no character: it is told by its keysym's name, as GTK tells it", PRESS, GLFW_KEY_SPACE, 0, " ",
     "", NAMED(space), 0, 1},

    // The keys readers bind their commands to, and move through text with, by name.
    {"Enter is Return", PRESS, GLFW_KEY_ENTER, 0, "", "", NAMED(Return), 0, 0},
    {"Escape", PRESS, GLFW_KEY_ESCAPE, 0, "", "", NAMED(Escape), 0, 0},
    {"Tab", PRESS, GLFW_KEY_TAB, 0, "", "", NAMED(Tab), 0, 0},
    {"Shift+Tab is a keysym of its own on X11", PRESS, GLFW_KEY_TAB, SHIFT, "", "", NAMED(ISO_Left_Tab), ShiftMask,
     0},
    {"BackSpace", PRESS, GLFW_KEY_BACKSPACE, 0, "", "", NAMED(BackSpace), 0, 0},
    {"Delete", PRESS, GLFW_KEY_DELETE, 0, "", "", NAMED(Delete), 0, 0},
    {"Left", PRESS, GLFW_KEY_LEFT, 0, "", "", NAMED(Left), 0, 0},
    {"Right", PRESS, GLFW_KEY_RIGHT, 0, "", "", NAMED(Right), 0, 0},
    {"Up", PRESS, GLFW_KEY_UP, 0, "", "", NAMED(Up), 0, 0},
    {"Down, released, with the mask held before it", RELEASE, GLFW_KEY_DOWN, SHIFT, "", "", NAMED(Down), ShiftMask,
     0},
    {"Ctrl+Home keeps Home's keysym", PRESS, GLFW_KEY_HOME, CONTROL, "", "", NAMED(Home), ControlMask, 0},
    {"End", PRESS, GLFW_KEY_END, 0, "", "", NAMED(End), 0, 0},
    {"Page Up is Page_Up (also named Prior)", PRESS, GLFW_KEY_PAGE_UP, 0, "", "", NAMED(Page_Up), 0, 0},
    {"Page Down is Page_Down (also named Next)", PRESS, GLFW_KEY_PAGE_DOWN, 0, "", "", NAMED(Page_Down), 0, 0},
    {"Insert, a reader's modifier on some layouts", PRESS, GLFW_KEY_INSERT, 0, "", "", NAMED(Insert), 0, 0},
    {"the first function key", PRESS, GLFW_KEY_F1, 0, "", "", NAMED(F1), 0, 0},
    {"Alt+F4 comes with Alt's mask", PRESS, GLFW_KEY_F4, ALT, "", "", NAMED(F4), Mod1Mask, 0},
    {"the last function key of the table", PRESS, GLFW_KEY_F12, 0, "", "", NAMED(F12), 0, 0},
    {"the context menu key", PRESS, GLFW_KEY_MENU, 0, "", "", NAMED(Menu), 0, 0},

    // The keypad: digits with Num Lock, and the reader's review keys without it.
    {"keypad 1 with Num Lock types its digit", PRESS, GLFW_KEY_KP_1, NUM, "1", "1", XK_KP_1, "1", Mod2Mask, 1},
    {"keypad 1 without Num Lock is End", PRESS, GLFW_KEY_KP_1, 0, "", "", NAMED(KP_End), 0, 0},
    {"keypad 5 without Num Lock is Begin", PRESS, GLFW_KEY_KP_5, 0, "", "", NAMED(KP_Begin), 0, 0},
    {"keypad 0 without Num Lock is Insert, the desktop layout's reader key", PRESS, GLFW_KEY_KP_0, 0, "", "",
     NAMED(KP_Insert), 0, 0},
    {"keypad 9 with Num Lock and Shift", PRESS, GLFW_KEY_KP_9, NUM | SHIFT, "9", "9", XK_KP_9, "9",
     Mod2Mask | ShiftMask, 1},
    {"the keypad's point with Num Lock is its decimal point", PRESS, GLFW_KEY_KP_DECIMAL, NUM, ".", ".",
     XK_KP_Decimal, ".", Mod2Mask, 1},
    {"the keypad's point without Num Lock is Delete", PRESS, GLFW_KEY_KP_DECIMAL, 0, "", "", NAMED(KP_Delete), 0, 0},
    {"the keypad's plus is the same either way, and types its sign", PRESS, GLFW_KEY_KP_ADD, 0, "+", "+", XK_KP_Add,
     "+", 0, 1},
    {"the keypad's Enter is its own, the reader's where-am-I", PRESS, GLFW_KEY_KP_ENTER, NUM, "", "",
     NAMED(KP_Enter), Mod2Mask, 0},

    // The modifiers and lock keys as keys: the mask is the state before the key.
    {"Shift pressed, with no mask yet", PRESS, GLFW_KEY_LEFT_SHIFT, 0, "", "", NAMED(Shift_L), 0, 0},
    {"right Ctrl released, with its mask still held", RELEASE, GLFW_KEY_RIGHT_CONTROL, CONTROL, "", "",
     NAMED(Control_R), ControlMask, 0},
    {"left Alt", PRESS, GLFW_KEY_LEFT_ALT, 0, "", "", NAMED(Alt_L), 0, 0},
    {"left Super", PRESS, GLFW_KEY_LEFT_SUPER, 0, "", "", NAMED(Super_L), 0, 0},
    {"Caps Lock, the laptop layout's reader key", PRESS, GLFW_KEY_CAPS_LOCK, 0, "", "", NAMED(Caps_Lock), 0, 0},
    {"Num Lock turned off, while on", PRESS, GLFW_KEY_NUM_LOCK, NUM, "", "", NAMED(Num_Lock), Mod2Mask, 0},
    {"Scroll Lock", PRESS, GLFW_KEY_SCROLL_LOCK, 0, "", "", NAMED(Scroll_Lock), 0, 0},
    {"every modifier and lock at once, each its own bit", PRESS, GLFW_KEY_F5, SHIFT | CONTROL | ALT | SUPER | CAPS | NUM,
     "", "", NAMED(F5), ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod4Mask, 0},

    // A key GLFW has no token for (a media key, say) and that types nothing.
    {"a key with no keysym is VoidSymbol, with no text", PRESS, GLFW_KEY_UNKNOWN, 0, "", "", XK_VoidSymbol, "", 0, 0},
};

TEST(ReaderAtkKeys, KeysAreToldAsX11KeysymsMasksAndText)
{
    constexpr int SCANCODE = 38;        // X11's keycode, passed on as it is
    constexpr std::uint32_t TIME = 4321;  // the window's milliseconds, likewise
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.reason);
        reader::Key key{1, row.press, row.key, SCANCODE, row.mods, row.text, row.name, TIME};
        reader::AtkKey told = reader::atk_key_of(key);
        EXPECT_EQ(told.keyval, row.keyval) << std::hex << "0x" << told.keyval << " for 0x" << row.keyval;
        EXPECT_EQ(told.string, row.string);
        EXPECT_EQ(told.state, row.state);
        EXPECT_EQ(told.length, row.length);
        EXPECT_EQ(told.press, row.press);
        EXPECT_EQ(told.keycode, SCANCODE);
        EXPECT_EQ(told.timestamp, TIME);
    }
}

}  // namespace
