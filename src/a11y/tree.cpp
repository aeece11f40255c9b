#include "tree.h"

#include <algorithm>
#include <array>

#include "ui/panels.h"

namespace a11y {
namespace {

// Pictographs whose meaning a reader must hear, kept in front of the words they mark.
constexpr std::array<std::string_view, 2> MEANINGFUL_MARKS{"✅", "❌"};

// A pictograph that is all of an item's text, and the word it stands for.
struct Word {
    std::string_view pictograph, word;
};
constexpr std::array<Word, 3> PICTOGRAPH_WORDS{{
    {"📥", "received"},
    {"📤", "sent"},
    {"📋", "Copy"},
}};

// The code point starting at `at`, and its length in bytes; malformed bytes count as one
// letter each, so they are never taken for a pictograph.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) {
        length = 1;
        return lead;
    }
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return value;
}

// Arrows, technical and geometric symbols, dingbats and the emoji planes, with the
// joiners and the emoji presentation selector that go with them.
bool is_pictograph(char32_t c)
{
    return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F || c == 0x200D;
}

bool all_pictographs(std::string_view text)
{
    if (text.empty()) return false;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        if (!is_pictograph(code_point_at(text, at, length))) return false;
    }
    return true;
}

Role role_of(const ui::DrawnItem& item)
{
    switch (item.kind) {
    case ui::ItemKind::Heading: return Role::Heading;
    // What a reader is told of as it changes, the whole status bar among it, is a
    // notification: the one kind of object whose news readers of every version speak.
    case ui::ItemKind::Text: return item.panel == ui::STATUS_PANEL || item.live ? Role::Notification : Role::Label;
    case ui::ItemKind::Field: return Role::Entry;
    case ui::ItemKind::Selectable: return item.panel == ui::MENU_PANEL ? Role::PageTab : Role::PushButton;
    default: return Role::PushButton;
    }
}

// The byte offsets at which the characters of `text` start, and its length at the end.
std::vector<std::size_t> character_starts(std::string_view text)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        starts.push_back(at);
        code_point_at(text, at, length);
    }
    starts.push_back(text.size());
    return starts;
}

bool overlaps(const Box& a, const Box& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

std::string spoken_name(std::string_view text)
{
    for (const Word& w : PICTOGRAPH_WORDS) {
        if (text == w.pictograph) return std::string(w.word);
    }
    std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::string(text);
    std::string_view first = text.substr(0, space);
    if (!all_pictographs(first)) return std::string(text);
    if (std::find(MEANINGFUL_MARKS.begin(), MEANINGFUL_MARKS.end(), first) != MEANINGFUL_MARKS.end()) {
        return std::string(text);
    }
    return std::string(text.substr(space + 1));
}

TextEdit text_edit(std::string_view before, std::string_view after)
{
    std::vector<std::size_t> b = character_starts(before), a = character_starts(after);
    auto character = [](std::string_view text, const std::vector<std::size_t>& starts, std::size_t i) {
        return text.substr(starts[i], starts[i + 1] - starts[i]);
    };
    std::size_t count_b = b.size() - 1, count_a = a.size() - 1, head = 0, tail = 0;
    while (head < count_b && head < count_a && character(before, b, head) == character(after, a, head)) ++head;
    while (tail < count_b - head && tail < count_a - head &&
           character(before, b, count_b - 1 - tail) == character(after, a, count_a - 1 - tail)) {
        ++tail;
    }
    TextEdit edit;
    edit.offset = static_cast<int>(head);
    edit.removed = std::string(before.substr(b[head], b[count_b - tail] - b[head]));
    edit.inserted = std::string(after.substr(a[head], a[count_a - tail] - a[head]));
    return edit;
}

std::vector<int> Tree::children(int parent) const
{
    std::vector<int> found;
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
        if (nodes[i].parent == parent) found.push_back(i);
    }
    return found;
}

int Tree::find(std::string_view key) const
{
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
        if (nodes[i].key == key) return i;
    }
    return NO_NODE;
}

Tree build_tree(const ui::Recorder& drawn, const FrameFacts& facts)
{
    Tree tree;
    auto add = [&](Node node) {
        tree.nodes.push_back(std::move(node));
        return static_cast<int>(tree.nodes.size()) - 1;
    };
    auto container = [&](std::string key, Role role, std::string name, int parent, Box box) {
        Node node;
        node.key = std::move(key);
        node.role = role;
        node.name = std::move(name);
        node.parent = parent;
        node.box = box;
        return add(std::move(node));
    };
    int frame = container("frame", Role::Frame, facts.title, NO_NODE, {0, 0, facts.width, facts.height});
    // The containers in the order the window shows them; the title heading comes first.
    int tabs = NO_NODE, central = NO_NODE, status = NO_NODE;
    std::vector<Node> title_nodes, tab_nodes, central_nodes, status_nodes;
    int texts_in_central = 0;
    // The central area's objects are its screen's own; its texts are told apart by place.
    std::string screen = std::to_string(drawn.screen);
    int last_label = NO_NODE;  // in central_nodes: the label a field that follows is labelled by
    for (const ui::DrawnItem& item : drawn.items) {
        if (item.kind == ui::ItemKind::Separator || item.kind == ui::ItemKind::Frame) continue;
        Node node;
        node.role = role_of(item);
        node.name = spoken_name(item.text);
        node.box = {item.min.x, item.min.y, item.max.x - item.min.x, item.max.y - item.min.y};
        node.toolkit_id = item.toolkit_id;
        node.description = item.description;
        // A field's text is its content; a label's is what a reader says of it.
        node.text = node.role == Role::Entry ? item.text : node.name;
        bool control = item.toolkit_id != 0;
        // A control is told apart by its id in the toolkit, which a changing text keeps
        // when the vocabulary gives it a name; a text by its name, else its place.
        // The role is part of the key: an object keeps its role and interfaces.
        std::string place = std::to_string(static_cast<int>(node.role)) + "/" +
                            (control ? "#" + std::to_string(item.toolkit_id)
                                     : !item.id.empty() ? item.id : std::to_string(texts_in_central));
        if (item.panel == ui::MENU_PANEL) {
            node.key = "menu/" + place;
            if (node.role == Role::PageTab) {
                node.selectable = node.focusable = true;
                node.selected = item.selected;
                tab_nodes.push_back(std::move(node));
            } else {
                title_nodes.push_back(std::move(node));
            }
        } else if (item.panel == ui::STATUS_PANEL) {
            node.key = "status/" + place;
            node.polite = true;
            // The hash rate changes with every status poll: speaking each would drown
            // everything else the reader says.
            node.ticking = item.id == ui::STATUS_HASH_RATE;
            status_nodes.push_back(std::move(node));
        } else if (item.panel == ui::CENTRAL_PANEL) {
            if (!control) ++texts_in_central;
            node.key = "central/" + screen + "/" + place;
            node.showing = overlaps(node.box, facts.central_view);
            node.focusable = control;
            node.polite = item.live;
            node.focused = control && item.toolkit_id == facts.focus_id;
            if (node.role == Role::Entry && item.toolkit_id == facts.edited_id) {
                node.caret = facts.caret;
                node.selection_start = facts.selection_start;
                node.selection_end = facts.selection_end;
            }
            if (node.role == Role::Label) last_label = static_cast<int>(central_nodes.size());
            if (node.role == Role::Entry) {
                node.labelled_by = last_label;  // an index into central_nodes for now
                node.name = last_label == NO_NODE ? "" : central_nodes[last_label].name;
            }
            central_nodes.push_back(std::move(node));
        }
    }
    auto add_children = [&](std::vector<Node>& nodes, int parent) {
        int first = static_cast<int>(tree.nodes.size());
        for (Node& node : nodes) {
            node.parent = parent;
            if (node.labelled_by != NO_NODE) node.labelled_by += first;
            add(std::move(node));
        }
    };
    add_children(title_nodes, frame);
    tabs = container("tabs", Role::PageTabList, "", frame, {});
    add_children(tab_nodes, tabs);
    std::string screen_name;
    for (int i : tree.children(tabs)) {
        if (tree.nodes[i].selected) screen_name = tree.nodes[i].name;
    }
    central = container("central", Role::Panel, screen_name, frame, facts.central_view);
    add_children(central_nodes, central);
    status = container("status", Role::StatusBar, "", frame, {});
    add_children(status_nodes, status);
    // Containers span their children.
    for (int bar : {tabs, status}) {
        std::vector<int> kids = tree.children(bar);
        if (kids.empty()) continue;
        Box box = tree.nodes[kids.front()].box;
        float right = box.x + box.width, bottom = box.y + box.height;
        for (int k : kids) {
            const Box& b = tree.nodes[k].box;
            box.x = std::min(box.x, b.x);
            box.y = std::min(box.y, b.y);
            right = std::max(right, b.x + b.width);
            bottom = std::max(bottom, b.y + b.height);
        }
        box.width = right - box.x;
        box.height = bottom - box.y;
        tree.nodes[bar].box = box;
    }
    // With no control of the screen focused, the keyboard is on the tabs: Ctrl+Tab moves
    // it from one to the next.
    bool control_focused = false;
    for (const Node& node : tree.nodes) control_focused = control_focused || node.focused;
    for (int tab : tree.children(tabs)) {
        if (!control_focused && tree.nodes[tab].selected) tree.nodes[tab].focused = true;
    }
    tree.nodes[frame].focused = facts.active;  // the frame's focus: the window has the keyboard
    return tree;
}

std::vector<Change> changes_between(const Tree& before, const Tree& after)
{
    std::vector<Change> changes;
    auto keys_of = [](const Tree& tree, const std::vector<int>& indices) {
        std::vector<std::string> keys;
        for (int i : indices) keys.push_back(tree.nodes[i].key);
        return keys;
    };
    for (int i = 0; i < static_cast<int>(after.nodes.size()); ++i) {
        const Node& now = after.nodes[i];
        int was_at = before.find(now.key);
        if (was_at == NO_NODE) {
            if (now.focused) changes.push_back({now.role == Role::Frame ? Change::Kind::Active : Change::Kind::Focused, i});
            // A status that appears is announced as one that changed from nothing; what
            // comes with a screen, or with the first tree a reader is shown, is read with it.
            if (now.polite && !before.nodes.empty() && now.parent != NO_NODE &&
                after.nodes[now.parent].role == Role::StatusBar) {
                Change appeared{Change::Kind::Text, i};
                appeared.inserted = now.text;
                appeared.announce = true;
                changes.push_back(std::move(appeared));
            }
            continue;
        }
        const Node& was = before.nodes[was_at];
        if (keys_of(before, before.children(was_at)) != keys_of(after, after.children(i))) {
            changes.push_back({Change::Kind::Children, i});
        }
        if (was.name != now.name) changes.push_back({Change::Kind::Name, i});
        if (was.text != now.text) {
            TextEdit edit = text_edit(was.text, now.text);
            changes.push_back({Change::Kind::Text, i, edit.offset, std::move(edit.removed), std::move(edit.inserted),
                               now.polite && !now.ticking});
        }
        if (now.role == Role::Frame) {
            if (was.focused != now.focused) changes.push_back({Change::Kind::Active, i});
        } else if (now.focused && !was.focused) {
            changes.push_back({Change::Kind::Focused, i});
        }
        if (now.selected && !was.selected) changes.push_back({Change::Kind::Selected, i});
        // The caret after the focus that brought it, and after the edit that moved it.
        if (now.caret != NO_CARET && (now.caret != was.caret || was.text != now.text)) {
            changes.push_back({Change::Kind::Caret, i});
        }
        // A field left keeps no selection a reader need hear of.
        if (now.caret != NO_CARET &&
            (now.selection_start != was.selection_start || now.selection_end != was.selection_end)) {
            changes.push_back({Change::Kind::TextSelection, i});
        }
    }
    return changes;
}

}  // namespace a11y
