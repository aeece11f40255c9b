#include "reader/uia/events.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "reader/uia/objects.h"

namespace reader {
namespace {

using a11y::Node;
using a11y::NO_NODE;
using a11y::Role;

// What UI Automation is told of one change, gathered under the lock and raised after it.
struct Event {
    enum class Kind { Focus, Selected, Property, LiveRegion, Structure, TextChanged, TextSelection } kind;
    Element* element;  // with a reference of the event's own
    PROPERTYID property;
    VARIANT before, after;  // a property's
};

// The events for the change from `before` to the tree shown; under the lock.
std::vector<Event> events_between(Served& served, const a11y::Tree& before)
{
    const a11y::Tree& after = served.tree;
    std::vector<Event> events;
    auto add = [&](Event::Kind kind, int node, PROPERTYID property = 0, VARIANT was = {}, VARIANT now = {}) {
        events.push_back({kind, element_at(served, node), property, was, now});
    };
    // The root was shown with no children until now.
    if (before.nodes.empty() && !after.nodes.empty()) add(Event::Kind::Structure, 0);
    int selection_told = NO_NODE;
    for (const a11y::Change& change : a11y::changes_between(before, after)) {
        const Node& now = after.nodes[change.node];
        int was_at = before.find(now.key);
        switch (change.kind) {
        case a11y::Change::Kind::Children: add(Event::Kind::Structure, change.node); break;
        case a11y::Change::Kind::Name:
            add(Event::Kind::Property, change.node, uia::NAME_PROPERTY, string_value(before.nodes[was_at].name),
                string_value(now.name));
            break;
        case a11y::Change::Kind::Text:
            if (now.role == Role::Entry && was_at != NO_NODE) {
                add(Event::Kind::Property, change.node, uia::VALUE_VALUE_PROPERTY,
                    string_value(before.nodes[was_at].text), string_value(now.text));
            }
            // The Text pattern's news of it, before the caret that moved with it.
            if (now.role == Role::Entry && was_at != NO_NODE) add(Event::Kind::TextChanged, change.node);
            // After the name change that carried the new text, which is what is spoken.
            if (change.announce) add(Event::Kind::LiveRegion, change.node);
            break;
        case a11y::Change::Kind::Focused: add(Event::Kind::Focus, change.node); break;
        case a11y::Change::Kind::Selected:
            for (const Node& old : before.nodes) {
                int still = after.find(old.key);
                if (old.selected && old.key != now.key && still != NO_NODE) {
                    add(Event::Kind::Property, still, uia::SELECTION_ITEM_IS_SELECTED_PROPERTY, bool_value(true),
                        bool_value(false));
                }
            }
            add(Event::Kind::Property, change.node, uia::SELECTION_ITEM_IS_SELECTED_PROPERTY, bool_value(false),
                bool_value(true));
            add(Event::Kind::Selected, change.node);
            break;
        case a11y::Change::Kind::Active:
            // The window took the keyboard: the focus is where the window kept it.
            if (now.focused) {
                for (int i = 1; i < static_cast<int>(after.nodes.size()); ++i) {
                    if (after.nodes[i].focused) add(Event::Kind::Focus, i);
                }
            }
            break;
        case a11y::Change::Kind::Caret:
        case a11y::Change::Kind::TextSelection:
            // The caret is the selection's empty form: one event for the two.
            if (selection_told != change.node) add(Event::Kind::TextSelection, change.node);
            selection_told = change.node;
            break;
        }
    }
    return events;
}

void raise(const uia::Functions& uia, Event& event, int id)
{
    IRawElementProviderSimple* provider = provider_of(event.element);
    if (event.kind == Event::Kind::Property) {
        uia.UiaRaiseAutomationPropertyChangedEvent(provider, event.property, event.before, event.after);
    } else if (event.kind == Event::Kind::Structure) {
        int runtime_id[] = {uia::APPEND_RUNTIME_ID, runtime_id_of(event.element)};
        uia.UiaRaiseStructureChangedEvent(provider, uia::CHILDREN_INVALIDATED, runtime_id, 2);
    } else {
        uia.UiaRaiseAutomationEvent(provider, id);
    }
}

}  // namespace

void uia_show(Served& served, a11y::Tree tree, float window_x, float window_y)
{
    std::vector<Event> events;
    std::vector<Element*> gone;
    {
        std::lock_guard<std::mutex> held(served.lock);
        a11y::Tree before = std::exchange(served.tree, std::move(tree));
        served.x = window_x;
        served.y = window_y;
        events = events_between(served, before);
        for (auto it = served.elements.begin(); it != served.elements.end();) {
            if (it->first != ROOT_KEY && served.tree.find(it->first) == NO_NODE) {
                gone.push_back(it->second);
                it = served.elements.erase(it);
            } else {
                ++it;
            }
        }
    }
    served.first_tree.notify_all();
    const uia::Functions& uia = *uia::functions();  // loaded before the root was asked for
    // The focus is told whether or not a client says it listens: some readers only
    // start listening once they have heard of it.
    bool listening = uia.UiaClientsAreListening();
    for (Event& event : events) {
        IRawElementProviderSimple* provider = provider_of(event.element);
        int id = 0;  // an event's, or a property's that changed
        switch (event.kind) {
        case Event::Kind::Focus: id = uia::FOCUS_CHANGED_EVENT; break;
        case Event::Kind::Selected: id = uia::ELEMENT_SELECTED_EVENT; break;
        case Event::Kind::LiveRegion: id = uia::LIVE_REGION_CHANGED_EVENT; break;
        case Event::Kind::TextChanged: id = uia::TEXT_CHANGED_EVENT; break;
        case Event::Kind::TextSelection: id = uia::TEXT_SELECTION_CHANGED_EVENT; break;
        case Event::Kind::Property: id = event.property; break;
        case Event::Kind::Structure: id = uia::STRUCTURE_CHANGED_EVENT; break;
        }
        if (served.raised) served.raised->push_back({id, key_of(event.element)});
        if (listening || event.kind == Event::Kind::Focus) raise(uia, event, id);
        uia.VariantClear(&event.before);
        uia.VariantClear(&event.after);
        provider->Release();
    }
    for (Element* element : gone) {
        IRawElementProviderSimple* provider = provider_of(element);
        uia.UiaDisconnectProvider(provider);
        provider->Release();
    }
}

}  // namespace reader
