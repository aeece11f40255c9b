#include "reader/atk/events.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "reader/atk/objects.h"

namespace reader {
namespace {

using a11y::Node;
using a11y::NO_NODE;
using a11y::Role;

void announce(AtkObject* object, const Node& node)
{
    // ATK 2.50 and later tell a notification, polite; older ones only an announcement,
    // which the readers of their time do not speak: to those a notification of the
    // status bar is spoken as it is shown.
    if (g_signal_lookup("notification", ATK_TYPE_OBJECT)) {
        g_signal_emit_by_name(object, "notification", node.text.c_str(), 1 /* polite */);
        return;
    }
    g_signal_emit_by_name(object, "announcement", node.text.c_str());
    if (node.role == Role::Notification) atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
}

std::vector<std::string> child_keys(const a11y::Tree& tree, int parent)
{
    std::vector<std::string> keys;
    if (parent == NO_NODE) return keys;
    for (int i : tree.children(parent)) keys.push_back(tree.nodes[i].key);
    return keys;
}

bool holds(const std::vector<std::string>& keys, const std::string& key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The object of another node than `now` that had the focus or the selection (`state`)
// in `tree`, while it is still there.
AtkObject* former(const Shown& shown, const a11y::Tree& tree, bool Node::*state, const std::string& now)
{
    for (const Node& node : tree.nodes) {
        if (!(node.*state) || node.role == Role::Window || node.key == now) continue;
        auto found = shown.objects.find(node.key);
        if (found != shown.objects.end()) return found->second;
    }
    return nullptr;
}

// The window and its focus, told again a while after the first tree of a service that
// started while the window had the keyboard: that tree is told as the bridge embeds the
// application in the readers' desktop, and a reader can hear of the window before it
// knows the application, and drop it. A reader that heard it the first time takes the
// second for the window and the focus it already has, and says nothing. Only while that
// first tree is still the one shown: a later change tells the reader of the window
// anyway, and a second telling beside it would have the reader drop the change's words.
constexpr guint RETELL_AFTER_MS = 1000;

gboolean retell_window(gpointer data)
{
    const AtkService& service = *static_cast<const AtkService*>(data);
    const Shown& shown = service.shown;
    if (service.trees_shown != 1 || shown.tree.nodes.empty() || !shown.tree.nodes[0].focused) return G_SOURCE_REMOVE;
    AtkObject* frame = shown.objects.at(shown.tree.nodes[0].key);
    atk_object_notify_state_change(frame, ATK_STATE_ACTIVE, TRUE);
    g_signal_emit_by_name(frame, "activate");
    for (const Node& node : shown.tree.nodes) {
        if (node.focused && node.role != Role::Window) {
            atk_object_notify_state_change(shown.objects.at(node.key), ATK_STATE_FOCUSED, TRUE);
        }
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void show(AtkService& service, a11y::Tree tree)
{
    Shown& shown = service.shown;
    bool first = shown.tree.nodes.empty();
    ++service.trees_shown;
    std::vector<a11y::Change> changes = a11y::changes_between(shown.tree, tree);
    // Children that go are told of first, while they are still what they were.
    for (const a11y::Change& change : changes) {
        if (change.kind != a11y::Change::Kind::Children) continue;
        int parent = shown.tree.find(tree.nodes[change.node].key);
        std::vector<std::string> before = child_keys(shown.tree, parent), after = child_keys(tree, change.node);
        for (int i = static_cast<int>(before.size()) - 1; i >= 0; --i) {
            if (holds(after, before[i])) continue;
            g_signal_emit_by_name(shown.objects.at(shown.tree.nodes[parent].key), "children-changed::remove", i,
                                  shown.objects.at(before[i]));
        }
    }
    a11y::Tree before = std::exchange(shown.tree, std::move(tree));
    // Objects for new items; those whose items are gone are let go.
    std::map<std::string, AtkObject*> gone = shown.objects;
    for (int i = 0; i < static_cast<int>(shown.tree.nodes.size()); ++i) {
        const Node& node = shown.tree.nodes[i];
        gone.erase(node.key);
        AtkObject*& object = shown.objects[node.key];
        if (!object) {
            object = new_object(service, node.role, i);
        }
        point_at(object, i);
        const gchar* name = atk_object_get_name(object);
        if (!name || node.name != name) atk_object_set_name(object, node.name.c_str());  // told as a name change
        const gchar* description = atk_object_get_description(object);
        if (node.description != (description ? description : "")) {
            atk_object_set_description(object, node.description.c_str());
        }
    }
    for (auto& [key, object] : gone) {
        shown.objects.erase(key);
        point_at(object, NO_NODE);
        g_object_unref(object);
    }
    bool activated = false, focus_told = false;
    for (const a11y::Change& change : changes) {
        const Node& node = shown.tree.nodes[change.node];
        AtkObject* object = shown.objects.at(node.key);
        activated = activated || (change.kind == a11y::Change::Kind::Active && node.focused);
        focus_told = focus_told || change.kind == a11y::Change::Kind::Focused;
        switch (change.kind) {
        case a11y::Change::Kind::Children: {
            std::vector<std::string> before_keys = child_keys(before, before.find(node.key));
            std::vector<int> after = shown.tree.children(change.node);
            for (std::size_t i = 0; i < after.size(); ++i) {
                if (holds(before_keys, shown.tree.nodes[after[i]].key)) continue;
                g_signal_emit_by_name(object, "children-changed::add", static_cast<guint>(i),
                                      shown.objects.at(shown.tree.nodes[after[i]].key));
            }
            break;
        }
        case a11y::Change::Kind::Name: break;
        case a11y::Change::Kind::Text: {
            if (!ATK_IS_TEXT(object)) break;  // a button's text is its name, told as that
            // As the edit it was: a reader echoes what was typed, not the field's whole text.
            if (!change.removed.empty()) {
                g_signal_emit_by_name(object, "text-remove", change.offset,
                                      static_cast<gint>(character_count(change.removed)), change.removed.c_str());
            }
            if (!change.inserted.empty()) {
                g_signal_emit_by_name(object, "text-insert", change.offset,
                                      static_cast<gint>(character_count(change.inserted)), change.inserted.c_str());
            }
            if (change.announce) announce(object, node);
            break;
        }
        case a11y::Change::Kind::Caret:
            if (ATK_IS_TEXT(object)) g_signal_emit_by_name(object, "text-caret-moved", node.caret);
            break;
        case a11y::Change::Kind::TextSelection:
            if (ATK_IS_TEXT(object)) g_signal_emit_by_name(object, "text-selection-changed");
            break;
        case a11y::Change::Kind::Focused:
            if (AtkObject* was = former(shown, before, &Node::focused, node.key)) {
                atk_object_notify_state_change(was, ATK_STATE_FOCUSED, FALSE);
            }
            atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
            break;
        case a11y::Change::Kind::Selected:
            if (AtkObject* was = former(shown, before, &Node::selected, node.key)) {
                atk_object_notify_state_change(was, ATK_STATE_SELECTED, FALSE);
            }
            atk_object_notify_state_change(object, ATK_STATE_SELECTED, TRUE);
            break;
        case a11y::Change::Kind::Active:
            atk_object_notify_state_change(object, ATK_STATE_ACTIVE, node.focused);
            g_signal_emit_by_name(object, node.focused ? "activate" : "deactivate");
            break;
        }
    }
    // A window given the keyboard back tells where the keyboard is in it, as GTK's do: a
    // reader hears the window's activation, and then takes its focus to be the window's.
    if (activated && !focus_told) {
        for (const Node& node : shown.tree.nodes) {
            if (node.focused && node.role != Role::Window) {
                atk_object_notify_state_change(shown.objects.at(node.key), ATK_STATE_FOCUSED, TRUE);
            }
        }
    }
    if (first && !shown.tree.nodes.empty() && shown.tree.nodes[0].focused) {
        g_timeout_add(RETELL_AFTER_MS, retell_window, &service);
    }
}

}  // namespace reader
