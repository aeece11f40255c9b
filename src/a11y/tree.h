#pragma once

// What a screen reader is shown of the window: a tree of objects built from the items a
// frame drew (the same record the interface tests read), and what changed between two
// frames' trees, which the reader is told as events. No toolkit and no platform here:
// the platform's adapter publishes the tree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/recorder.h"

namespace a11y {

// Notification: the status bar's status text, which readers speak when it changes.
// Image: a picture or a plot, named for what it shows.
enum class Role {
    Window, Heading, PageTabList, PageTab, Panel, StatusBar, Label, Entry, PushButton, Notification, Image
};

// In the window's coordinates, as the toolkit lays it out.
struct Box {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

inline constexpr int NO_NODE = -1;
inline constexpr int NO_CARET = -1;

struct Node {
    std::string key;  // the same object from frame to frame while this stays the same
    Role role = Role::Label;
    std::string name;
    std::string text;  // a label's drawn text, an entry's content
    std::string description;  // what a control does, where its name alone does not say
    int parent = NO_NODE;       // the window has none
    int labelled_by = NO_NODE;  // an entry's label
    Box box;
    bool focusable = false, focused = false;
    bool selectable = false, selected = false;
    bool showing = true;
    // A page tab's place in its list, from 1, and how many the list holds (0: in no such set).
    int position_in_set = 0, set_size = 0;
    bool polite = false;  // its changes are announced without moving the focus
    bool ticking = false;  // polite, but a figure that changes every few seconds: only its appearance is announced
    std::uint32_t toolkit_id = 0;  // a control's, for its action and its text
    // In characters, in the entry being typed in: where the caret is (NO_CARET in any
    // other node), and the selection [start, end), empty when none.
    int caret = NO_CARET;
    int selection_start = 0, selection_end = 0;
    bool operator==(const Node&) const = default;
};

// Node 0 is the window; a parent comes before its children, which are in reading order.
struct Tree {
    std::vector<Node> nodes;
    std::vector<int> children(int parent) const;
    int find(std::string_view key) const;
    bool operator==(const Tree&) const = default;
};

// What the frame knew of the window besides its items.
struct WindowFacts {
    std::string title;       // the window's
    float width = 0, height = 0;  // the window's size
    std::uint32_t focus_id = 0;   // the control with the keyboard focus (0: none)
    Box central_view;             // the part of the central area in view
    bool active = false;          // the window has the keyboard
    std::uint32_t edited_id = 0;  // the field being typed in (0: none), and its caret and selection
    int caret = NO_CARET;
    int selection_start = 0, selection_end = 0;
};

Tree build_tree(const ui::Recorder& drawn, const WindowFacts& facts);

// What a reader is told of the change from `before` to `after`; nodes by index in `after`.
struct Change {
    enum class Kind {
        Children,  // a parent's children are no longer the same
        Name,
        Text,      // `removed` gave way to `inserted` at `offset`; `announce`: a polite change to speak
        Focused,   // the node took the keyboard focus
        Selected,  // the node became the selected one
        Active,    // the window took (or lost) the keyboard
        Caret,     // the caret moved in the entry being typed in
        TextSelection,  // the selection in that entry changed
    } kind;
    int node;
    // A text change as the edit it was: the characters from `offset` on that went, and
    // those that came in their place.
    int offset = 0;
    std::string removed = {}, inserted = {};
    bool announce = false;
};

// The one edit that turns `before` into `after`: what the two share at their start and
// end stays, the rest between is removed and inserted. Offsets count characters.
struct TextEdit {
    int offset = 0;
    std::string removed, inserted;
};
TextEdit text_edit(std::string_view before, std::string_view after);
std::vector<Change> changes_between(const Tree& before, const Tree& after);

// What a reader asks of the window.
struct Request {
    enum class Kind {
        Activate,  // as a click on the control
        Type,      // the field's text replaced, as typed
        Select,    // the field's text from `start` to `end` selected, the caret at `end`
    } kind;
    std::uint32_t toolkit_id;
    std::string text;
    int start = 0, end = 0;  // in characters
    bool operator==(const Request&) const = default;
};

}  // namespace a11y
