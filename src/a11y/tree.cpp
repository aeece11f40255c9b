#include "a11y/tree.h"

#include <algorithm>
#include <array>

#include "a11y/spoken.h"
#include "ui/panels.h"

namespace a11y {
namespace {

Role role_of(const ui::DrawnItem& item)
{
    switch (item.kind) {
    case ui::ItemKind::Heading: return Role::Heading;
    // What a reader is told of as it changes, the whole status bar among it, is a
    // notification: the one kind of object whose news readers of every version speak.
    case ui::ItemKind::Text: return item.panel == ui::STATUS_PANEL || item.live ? Role::Notification : Role::Label;
    case ui::ItemKind::Field: return Role::Entry;
    case ui::ItemKind::Image: return Role::Image;
    case ui::ItemKind::Selectable: return item.panel == ui::MENU_PANEL ? Role::PageTab : Role::PushButton;
    default: return Role::PushButton;
    }
}

bool overlaps(const Box& a, const Box& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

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

Tree build_tree(const ui::Recorder& drawn, const WindowFacts& facts)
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
    int window = container("window", Role::Window, facts.title, NO_NODE, {0, 0, facts.width, facts.height});
    // The containers in the order the window shows them; the title heading comes first.
    int tabs = NO_NODE, central = NO_NODE, status = NO_NODE;
    std::vector<Node> title_nodes, tab_nodes, central_nodes, status_nodes;
    int texts_in_central = 0;
    // The central area's objects are its screen's own; its texts are told apart by place.
    std::string screen = std::to_string(drawn.screen);
    int last_label = NO_NODE;  // in central_nodes: the label a field that follows is labelled by
    for (const ui::DrawnItem& item : drawn.items) {
        if (item.kind == ui::ItemKind::Separator || item.kind == ui::ItemKind::Group) continue;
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
    add_children(title_nodes, window);
    tabs = container("tabs", Role::PageTabList, "", window, {});
    for (std::size_t i = 0; i < tab_nodes.size(); ++i) {
        tab_nodes[i].position_in_set = static_cast<int>(i) + 1;
        tab_nodes[i].set_size = static_cast<int>(tab_nodes.size());
    }
    add_children(tab_nodes, tabs);
    std::string screen_name;
    for (int i : tree.children(tabs)) {
        if (tree.nodes[i].selected) screen_name = tree.nodes[i].name;
    }
    central = container("central", Role::Panel, screen_name, window, facts.central_view);
    add_children(central_nodes, central);
    status = container("status", Role::StatusBar, "", window, {});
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
    tree.nodes[window].focused = facts.active;  // the window's own focus: it has the keyboard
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
            if (now.focused) changes.push_back({now.role == Role::Window ? Change::Kind::Active : Change::Kind::Focused, i});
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
        if (now.role == Role::Window) {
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
