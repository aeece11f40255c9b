/*
 * Answers ATK's questions from the tree its service currently shows. An object holds little more
 * than its service and a node index, and each call looks the node up afresh, so a new tree changes
 * the answers without new objects. Reading takes no lock, because the shown tree belongs to the
 * service thread. What a reader wants changed is not applied here: it is queued as a request under
 * the service's lock, and the interface thread is woken to collect it. The GObject types behind
 * the objects are registered on first use, one for each combination of interfaces, and a node's
 * role picks the combination.
 */
#include "reader/atk/objects.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace reader {
namespace {

using a11y::Node;
using a11y::NO_NODE;
using a11y::Role;

// Negative, so that no index into the tree can equal it and `node_of` finds no node for it.
// Functions that must tell the application from an object whose item is gone compare with it
// before they look at the node.
constexpr int APPLICATION = -2;  // the node of the application object, above the window

// ATK calls an object's functions with the object alone: it carries its service.
struct ZelkAccessible {
    // Must stay the first member: GObject treats the instance as its parent type, and the casts
    // below rely on both starting at the same address.
    AtkObject parent;
    AtkService* service;
    int node;  // in the tree its service shows; NO_NODE once its item is gone
};
struct ZelkAccessibleClass {
    AtkObjectClass parent_class;
};

// The cast is unchecked, so these helpers may be given only objects made by `object_of_type`.
int node_index(AtkObject* object) { return reinterpret_cast<ZelkAccessible*>(object)->node; }
AtkService& service_of(AtkObject* object) { return *reinterpret_cast<ZelkAccessible*>(object)->service; }
Shown& shown_of(AtkObject* object) { return service_of(object).shown; }

// The node an object stands for, or null for the application and for an object whose item is gone.
// The pointer leads into the shown tree, so it must not be kept past the call: the next tree
// replaces the nodes.
const Node* node_of(AtkObject* object)
{
    const Shown& shown = shown_of(object);
    int i = node_index(object);
    return i >= 0 && i < static_cast<int>(shown.tree.nodes.size()) ? &shown.tree.nodes[i] : nullptr;
}

AtkObject* object_of(const Shown& shown, int node)
{
    // Must come before the lookup, which uses the index unchecked. Objects are found by the node's
    // key and not by its index, since an item's index may differ from one tree to the next.
    if (node == NO_NODE) return nullptr;
    auto found = shown.objects.find(shown.tree.nodes[node].key);
    return found == shown.objects.end() ? nullptr : found->second;
}

std::vector<int> children_of(AtkObject* object)
{
    const Shown& shown = shown_of(object);
    int i = node_index(object);
    // The application has no node of its own. Its one child is node 0, the window, and it has none
    // until a tree is shown.
    if (i == APPLICATION) return shown.tree.nodes.empty() ? std::vector<int>{} : std::vector<int>{0};
    return i >= 0 ? shown.tree.children(i) : std::vector<int>{};
}

gint get_n_children(AtkObject* object) { return static_cast<gint>(children_of(object).size()); }

AtkObject* ref_child(AtkObject* object, gint at)
{
    std::vector<int> children = children_of(object);
    if (at < 0 || at >= static_cast<gint>(children.size())) return nullptr;
    AtkObject* child = object_of(shown_of(object), children[at]);
    // ATK's caller owns the reference it gets from this function, so one is added here; the
    // pointer from `object_of` is only borrowed.
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

AtkObject* get_parent(AtkObject* object)
{
    const Node* node = node_of(object);
    if (!node) return nullptr;
    const Shown& shown = shown_of(object);
    // The window is the node without a parent, and the application stands above it, matching
    // `children_of`. Unlike `ref_child`, this returns a borrowed pointer, as ATK expects of
    // get_parent.
    return node->parent == NO_NODE ? shown.application : object_of(shown, node->parent);
}

gint get_index_in_parent(AtkObject* object)
{
    const Node* node = node_of(object);
    if (!node) return -1;
    // The window is the application's only child, so its place is 0. The application itself has no
    // node and has already been answered with -1.
    if (node->parent == NO_NODE) return 0;
    std::vector<int> siblings = shown_of(object).tree.children(node->parent);
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] == node_index(object)) return static_cast<gint>(i);
    }
    return -1;
}

AtkStateSet* ref_state_set(AtkObject* object)
{
    AtkStateSet* states = atk_state_set_new();
    // Tested before the node: the application has none either, and would otherwise be reported as
    // defunct.
    if (node_index(object) == APPLICATION) return states;
    const Node* node = node_of(object);
    if (!node) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    if (node->showing) {
        atk_state_set_add_state(states, ATK_STATE_VISIBLE);
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    }
    // A window returns early: its focus is told as ACTIVE, and it never gets FOCUSED, which is
    // left to the nodes inside it.
    if (node->role == Role::Window) {
        atk_state_set_add_state(states, ATK_STATE_RESIZABLE);
        if (node->focused) atk_state_set_add_state(states, ATK_STATE_ACTIVE);
        return states;
    }
    if (node->focusable) atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    if (node->focused) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    if (node->selectable) atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
    if (node->selected) atk_state_set_add_state(states, ATK_STATE_SELECTED);
    if (node->role == Role::Entry) {
        atk_state_set_add_state(states, ATK_STATE_EDITABLE);
        atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
    }
    return states;
}

AtkRelationSet* ref_relation_set(AtkObject* object)
{
    AtkRelationSet* relations = atk_relation_set_new();
    const Node* node = node_of(object);
    if (!node) return relations;
    const Shown& shown = shown_of(object);
    if (AtkObject* label = object_of(shown, node->labelled_by)) {
        atk_relation_set_add_relation_by_type(relations, ATK_RELATION_LABELLED_BY, label);
    }
    // The tree stores the link in one direction, from field to label, so the reverse is found by
    // scanning all nodes. When a label names two fields, ATK adds the second as another target of
    // the same relation.
    for (int i = 0; i < static_cast<int>(shown.tree.nodes.size()); ++i) {
        if (shown.tree.nodes[i].labelled_by != node_index(object)) continue;
        if (AtkObject* field = object_of(shown, i)) atk_relation_set_add_relation_by_type(relations, ATK_RELATION_LABEL_FOR, field);
    }
    return relations;
}

AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const char* value)
{
    // The struct and both strings are allocated with GLib, because whoever receives the set frees
    // it with ATK's function, which uses g_free. Copying also lets callers pass the text of a
    // temporary string.
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name);
    attribute->value = g_strdup(value);
    return g_slist_append(set, attribute);
}

AtkAttributeSet* get_attributes(AtkObject* object)
{
    // Null is GLib's empty list, so a node with nothing to tell needs no allocation.
    AtkAttributeSet* attributes = nullptr;
    const Node* node = node_of(object);
    if (!node) return attributes;
    if (node->polite) {
        attributes = add_attribute(attributes, "live", "polite");
        attributes = add_attribute(attributes, "container-live", "polite");
    }
    if (node->role == Role::Heading) attributes = add_attribute(attributes, "level", "1");
    // "2 of 6": Orca 43 counts the page tab's siblings, later readers ask for these.
    if (node->set_size > 0) {
        // For the second of six tabs this gives posinset "2" and setsize "6". A set size of 0
        // means the node is in no counted set, and both are left out.
        attributes = add_attribute(attributes, "posinset", std::to_string(node->position_in_set).c_str());
        attributes = add_attribute(attributes, "setsize", std::to_string(node->set_size).c_str());
    }
    return attributes;
}

// The component: where the object is.
void get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords)
{
    *x = *y = *width = *height = 0;
    const Node* node = node_of(ATK_OBJECT(component));
    if (!node) return;
    const Shown& shown = shown_of(ATK_OBJECT(component));
    a11y::Box box = node->box;
    // Boxes are kept relative to the window, so window coordinates need no change. With the window
    // at x 300, the parent at 100 and the node at 120, the answer is 420 on the screen, 120 in the
    // window and 20 in the parent. The window node has no parent and keeps its own box in that
    // last case.
    if (coords == ATK_XY_SCREEN) {
        box.x += shown.window_x;
        box.y += shown.window_y;
    } else if (coords != ATK_XY_WINDOW && node->parent != NO_NODE) {  // relative to the parent
        box.x -= shown.tree.nodes[node->parent].box.x;
        box.y -= shown.tree.nodes[node->parent].box.y;
    }
    *x = static_cast<gint>(box.x);
    *y = static_cast<gint>(box.y);
    *width = static_cast<gint>(box.width);
    *height = static_cast<gint>(box.height);
}

AtkLayer get_layer(AtkComponent* component)
{
    const Node* node = node_of(ATK_OBJECT(component));
    return node && node->role == Role::Window ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void init_component(gpointer interface, gpointer)
{
    // Functions not set here keep the defaults ATK gives the interface.
    auto* iface = static_cast<AtkComponentIface*>(interface);
    iface->get_extents = get_extents;
    iface->get_layer = get_layer;
}

// ---- what the reader asks of the window -------------------------------------------

constexpr char CLICK[] = "click";

// Hands a reader's request to the interface thread.
void ask(AtkObject* object, a11y::Request request)
{
    AtkService& service = service_of(object);
    {
        // The lock covers the queue alone and is released before the wake-up, so the interface
        // thread does not run into it when it comes for the requests through `take_requests`.
        std::lock_guard<std::mutex> hold(service.lock);
        service.requests.push_back(std::move(request));
    }
    if (service.wake_interface) service.wake_interface();
}

gboolean do_action(AtkAction* action, gint i)
{
    const Node* node = node_of(ATK_OBJECT(action));
    // There is a single action, number 0, and a node with toolkit id 0 has nothing to activate.
    if (!node || i != 0 || node->toolkit_id == 0) return FALSE;
    ask(ATK_OBJECT(action), {a11y::Request::Kind::Activate, node->toolkit_id, {}});
    // TRUE says that the request was queued, not that the click has happened: the interface thread
    // acts on it later.
    return TRUE;
}
gint get_n_actions(AtkAction*) { return 1; }
// Points to a constant, which the caller must not free. It serves as the localized name too, so
// that name is not translated.
const gchar* get_action_name(AtkAction*, gint i) { return i == 0 ? CLICK : nullptr; }

void init_action_iface(gpointer interface, gpointer)
{
    auto* iface = static_cast<AtkActionIface*>(interface);
    iface->do_action = do_action;
    iface->get_n_actions = get_n_actions;
    iface->get_name = get_action_name;
    iface->get_localized_name = get_action_name;
}

// ---- image: what a picture shows, in words, and where it is ------------------------

// ATK keeps the description the tree last gave it, which outlives this call.
const gchar* get_image_description(AtkImage* image) { return atk_object_get_description(ATK_OBJECT(image)); }

void get_image_size(AtkImage* image, gint* width, gint* height)
{
    // `get_extents` writes through all four pointers, so the unwanted position needs somewhere to
    // go. The coordinate type does not affect the size.
    gint x = 0, y = 0;
    get_extents(ATK_COMPONENT(image), &x, &y, width, height, ATK_XY_WINDOW);
}

void get_image_position(AtkImage* image, gint* x, gint* y, AtkCoordType coords)
{
    gint width = 0, height = 0;
    get_extents(ATK_COMPONENT(image), x, y, &width, &height, coords);
}

void init_image(gpointer interface, gpointer)
{
    auto* iface = static_cast<AtkImageIface*>(interface);
    iface->get_image_description = get_image_description;
    iface->get_image_size = get_image_size;
    iface->get_image_position = get_image_position;
}

// ---- text, by character offsets in UTF-8 -------------------------------------------

std::string text_of(AtkText* text)
{
    const Node* node = node_of(ATK_OBJECT(text));
    return node ? node->text : std::string();
}

// Characters [start, end) of `text`; an end of -1 or past the text is its end.
gchar* characters(const std::string& text, glong start, glong end)
{
    // The end is settled first, so that the clamp of the start has a valid range. In a text of 5
    // characters, 3 to 99 becomes 3 to 5, and 7 to 9 becomes 5 to 5, an empty string. The caller
    // frees the result with g_free.
    glong count = character_count(text);
    if (end < 0 || end > count) end = count;
    start = std::clamp<glong>(start, 0, end);
    return g_utf8_substring(text.c_str(), start, end);
}

gchar* get_text(AtkText* text, gint start, gint end) { return characters(text_of(text), start, end); }
gint get_character_count(AtkText* text) { return static_cast<gint>(character_count(text_of(text))); }
// Where the caret is in the field typed in; at the end of any other text.
gint get_caret_offset(AtkText* text)
{
    const Node* node = node_of(ATK_OBJECT(text));
    return node && node->caret != a11y::NO_CARET ? node->caret : get_character_count(text);
}

gunichar get_character_at_offset(AtkText* text, gint offset)
{
    std::string content = text_of(text);
    // GLib's offset function does not check for the end of the text, so an offset outside it is
    // answered here with 0.
    if (offset < 0 || offset >= character_count(content)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(content.c_str(), offset));
}

// A character, the word around it (between spaces), or the whole text as its one line.
gchar* text_around(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end)
{
    std::string content = text_of(text);
    gint count = static_cast<gint>(character_count(content));
    // The offset may equal the count, the place after the last character; asking for a character
    // there gives an empty string with start and end both at the count.
    offset = std::clamp(offset, 0, count);
    *start = 0;
    *end = count;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = offset;
        *end = std::min(offset + 1, count);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        // Only the plain space separates words. In "send 25 coins", offset 6 widens to 5 and 7,
        // giving "25". Offset 4, the space itself, belongs to the word before it and gives "send"
        // from 0 to 4.
        auto space_at = [&](gint i) { return get_character_at_offset(text, i) == ' '; };
        *start = offset;
        while (*start > 0 && !space_at(*start - 1)) --*start;
        *end = offset;
        while (*end < count && !space_at(*end)) ++*end;
    }
    return characters(content, *start, *end);
}

gchar* get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end)
{
    return text_around(text, offset, granularity, start, end);
}

gchar* get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end)
{
    // Both kinds of word boundary give the bare word, without the space next to it. Every boundary
    // other than character and word, sentences included, gives the whole text.
    AtkTextGranularity granularity = boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR
                                     : boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END
                                         ? ATK_TEXT_GRANULARITY_WORD
                                         : ATK_TEXT_GRANULARITY_LINE;
    return text_around(text, offset, granularity, start, end);
}

gint get_n_selections(AtkText* text)
{
    const Node* node = node_of(ATK_OBJECT(text));
    // An empty selection, where start and end are equal, counts as none. `get_selection` refuses
    // under the same condition, and the two must agree.
    return node && node->selection_end > node->selection_start ? 1 : 0;
}

gchar* get_selection(AtkText* text, gint selection, gint* start, gint* end)
{
    const Node* node = node_of(ATK_OBJECT(text));
    if (selection != 0 || !node || node->selection_end <= node->selection_start) {
        *start = *end = 0;
        return nullptr;
    }
    *start = node->selection_start;
    *end = node->selection_end;
    return characters(node->text, *start, *end);
}

// One run of the whole text, without attributes of its own.
AtkAttributeSet* get_run_attributes(AtkText* text, gint, gint* start, gint* end)
{
    *start = 0;
    *end = get_character_count(text);
    // Null is an empty attribute set. Since the run reported covers the whole text, a reader
    // stepping from run to run is done after one.
    return nullptr;
}
AtkAttributeSet* get_default_attributes(AtkText*) { return nullptr; }

void init_text(gpointer interface, gpointer)
{
    // Nothing that moves the caret or changes the selection is set, so ATK answers a reader's
    // attempt at either with failure.
    auto* iface = static_cast<AtkTextIface*>(interface);
    iface->get_text = get_text;
    iface->get_character_count = get_character_count;
    iface->get_caret_offset = get_caret_offset;
    iface->get_character_at_offset = get_character_at_offset;
    iface->get_string_at_offset = get_string_at_offset;
    iface->get_text_at_offset = get_text_at_offset;
    iface->get_n_selections = get_n_selections;
    iface->get_selection = get_selection;
    iface->get_run_attributes = get_run_attributes;
    iface->get_default_attributes = get_default_attributes;
}

// Every edit becomes the field's whole new text, typed over the old.
void type_text(AtkEditableText* editable, std::string text)
{
    const Node* node = node_of(ATK_OBJECT(editable));
    // The role is checked again although only entries get the editable interface: an object's type
    // is fixed when it is made, while its node can be changed by `point_at` or be gone. The edit
    // is then dropped.
    if (node && node->role == Role::Entry) {
        ask(ATK_OBJECT(editable), {a11y::Request::Kind::Type, node->toolkit_id, std::move(text)});
    }
}

// A null text empties the field.
void set_text_contents(AtkEditableText* editable, const gchar* text) { type_text(editable, text ? text : ""); }

void insert_text(AtkEditableText* editable, const gchar* text, gint length, gint* position)
{
    std::string content = text_of(ATK_TEXT(editable));
    gint count = static_cast<gint>(character_count(content));
    gint at = std::clamp(*position, 0, count);
    // ATK gives the length in bytes, with a negative one meaning up to the terminating zero, but
    // the position in characters.
    std::string inserted = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
    // std::string inserts by byte, so the character offset is converted. In "café", offset 4 is
    // byte 5, as the é takes two bytes; inserting "s" there gives "cafés" and moves the position
    // to 5, counted in characters again.
    std::size_t byte = static_cast<std::size_t>(g_utf8_offset_to_pointer(content.c_str(), at) - content.c_str());
    content.insert(byte, inserted);
    *position = at + static_cast<gint>(character_count(inserted));
    type_text(editable, content);
}

void delete_text(AtkEditableText* editable, gint start, gint end)
{
    std::string content = text_of(ATK_TEXT(editable));
    gint count = static_cast<gint>(character_count(content));
    // As in `characters`, a negative end means the end of the text. Deleting 2 to 5 from "12.50"
    // keeps "12" before and nothing after, so "12" is typed.
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    gchar* before = characters(content, 0, start);
    gchar* after = characters(content, end, -1);
    type_text(editable, std::string(before) + after);
    // Both pieces are GLib's allocations; the string passed on above holds its own copy.
    g_free(before);
    g_free(after);
}

void init_editable_text(gpointer interface, gpointer)
{
    auto* iface = static_cast<AtkEditableTextIface*>(interface);
    iface->set_text_contents = set_text_contents;
    iface->insert_text = insert_text;
    iface->delete_text = delete_text;
}

// ---- the types: one base, and one for each set of interfaces ----------------------
// They are the process's, as GLib's type system is: each is registered once.

void zelk_accessible_class_init(gpointer klass, gpointer)
{
    // The types made by `type_with` have no class_init of their own: GLib starts a derived class
    // as a copy of its parent's, so these functions serve them as well.
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = get_n_children;
    atk->ref_child = ref_child;
    atk->get_parent = get_parent;
    atk->get_index_in_parent = get_index_in_parent;
    atk->ref_state_set = ref_state_set;
    atk->ref_relation_set = ref_relation_set;
    atk->get_attributes = get_attributes;
}

GType base_type()
{
    // The static's initializer runs once, which matters because GLib refuses to register the same
    // type name twice.
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(ZelkAccessibleClass);
        info.class_init = zelk_accessible_class_init;
        info.instance_size = sizeof(ZelkAccessible);
        GType t = g_type_register_static(ATK_TYPE_OBJECT, "ZelkAccessible", &info, GTypeFlags(0));
        // Added to the base, so that the types derived from it inherit the component and each
        // object can tell its place.
        GInterfaceInfo component{init_component, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
        return t;
    }();
    return type;
}

// Bits to be combined; the sum also names the type. An entry has TEXT and EDITABLE, 2 + 4, and so
// gets "ZelkAccessible6".
enum Interfaces { ACTION = 1, TEXT = 2, EDITABLE = 4, WINDOW = 8, IMAGE = 16 };

GType type_with(int interfaces)
{
    // Remembers what is registered, so that a combination is never registered again under its
    // name. The map has no lock and relies on being used from the service thread alone.
    static std::map<int, GType> types;
    if (interfaces == 0) return base_type();
    auto found = types.find(interfaces);
    if (found != types.end()) return found->second;
    GTypeInfo info{};
    info.class_size = sizeof(ZelkAccessibleClass);
    info.instance_size = sizeof(ZelkAccessible);
    std::string name = "ZelkAccessible" + std::to_string(interfaces);
    GType t = g_type_register_static(base_type(), name.c_str(), &info, GTypeFlags(0));
    // Interfaces are added right after registration, before any object of the type exists, because
    // GLib does not take new ones for a class already in use.
    auto add = [&](int flag, GType iface, GInterfaceInitFunc init) {
        if (!(interfaces & flag)) return;
        GInterfaceInfo info_iface{init, nullptr, nullptr};
        g_type_add_interface_static(t, iface, &info_iface);
    };
    add(ACTION, ATK_TYPE_ACTION, init_action_iface);
    add(TEXT, ATK_TYPE_TEXT, init_text);
    add(EDITABLE, ATK_TYPE_EDITABLE_TEXT, init_editable_text);
    // AtkWindow brings signals and no functions to fill in, so it needs no init function.
    add(WINDOW, ATK_TYPE_WINDOW, nullptr);
    add(IMAGE, ATK_TYPE_IMAGE, init_image);
    types[interfaces] = t;
    return t;
}

AtkRole atk_role(Role role)
{
    // There is no default case, so a compiler that warns about unhandled enumerators will point
    // here when a role is added. The switch in `interfaces_of` has one and stays silent: a new
    // role gets no interfaces beyond the component until it is listed there.
    switch (role) {
    case Role::Window: return ATK_ROLE_FRAME;
    case Role::Heading: return ATK_ROLE_HEADING;
    case Role::PageTabList: return ATK_ROLE_PAGE_TAB_LIST;
    case Role::PageTab: return ATK_ROLE_PAGE_TAB;
    case Role::Panel: return ATK_ROLE_PANEL;
    case Role::StatusBar: return ATK_ROLE_STATUSBAR;
    case Role::Label: return ATK_ROLE_LABEL;
    case Role::Notification: return ATK_ROLE_NOTIFICATION;
    case Role::Entry: return ATK_ROLE_ENTRY;
    case Role::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::Image: return ATK_ROLE_IMAGE;
    }
    return ATK_ROLE_UNKNOWN;
}

int interfaces_of(Role role)
{
    // Read once, when the object is made. `point_at` changes only the index, so an object must not
    // be pointed at a node whose role needs other interfaces.
    switch (role) {
    case Role::Window: return WINDOW;
    case Role::PageTab:
    case Role::PushButton: return ACTION;
    case Role::Heading:
    case Role::Label:
    case Role::Notification: return TEXT;
    case Role::Entry: return TEXT | EDITABLE;
    case Role::Image: return IMAGE;
    default: return 0;
    }
}

AtkObject* object_of_type(AtkService& service, GType type, int node)
{
    auto* object = static_cast<AtkObject*>(g_object_new(type, nullptr));
    // GLib zeroes the instance, so until these two lines have run the service is null and the node
    // is 0. They must come before any call that could lead ATK back into the functions above, such
    // as setting the role or name.
    reinterpret_cast<ZelkAccessible*>(object)->service = &service;
    reinterpret_cast<ZelkAccessible*>(object)->node = node;
    return object;
}

}  // namespace

// The caller owns the one reference the new object starts with.
AtkObject* new_object(AtkService& service, Role role, int node)
{
    AtkObject* object = object_of_type(service, type_with(interfaces_of(role)), node);
    atk_object_set_role(object, atk_role(role));
    return object;
}

AtkObject* new_application(AtkService& service, const char* name)
{
    // Uses the bare base type: the application offers no text, action or image, and its index
    // leads `get_extents` to answer with zeros.
    AtkObject* object = object_of_type(service, base_type(), APPLICATION);
    atk_object_set_role(object, ATK_ROLE_APPLICATION);
    atk_object_set_name(object, name);
    return object;
}

// Changes the index alone and tells the reader nothing. The index must fit the tree shown at that
// moment, or later answers describe the wrong item.
void point_at(AtkObject* object, int node) { reinterpret_cast<ZelkAccessible*>(object)->node = node; }

// Counts code points, not bytes, up to the first zero byte: "café" is 4, though it takes 5 bytes.
// The offsets exchanged with ATK are in this unit.
glong character_count(const std::string& text) { return g_utf8_strlen(text.c_str(), -1); }

}  // namespace reader
