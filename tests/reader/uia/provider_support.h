#pragma once

// What the UI Automation provider tests share: references let go with their scope, an
// element found as a client finds it, and a service of the test's own over the real
// screens, shown their trees as the window shows them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "a11y/toolkit_side.h"
#include "reader/uia/events.h"
#include "reader/uia/objects.h"
#include "support/ui_harness.h"

namespace uia_test {

using a11y::Request;

inline int wakes = 0;  // the window asked for a frame
inline void count_wake() { ++wakes; }

// A reference that is let go with its scope.
template <typename Interface>
struct Ref {
    Interface* p = nullptr;
    Ref() = default;
    explicit Ref(Interface* held) : p(held) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p) p->Release();
    }
    Interface* operator->() const { return p; }
};

template <typename Interface>
inline Interface* as(IUnknown* object, const GUID& iid)
{
    void* found = nullptr;
    return object && object->QueryInterface(iid, &found) == S_OK ? static_cast<Interface*>(found) : nullptr;
}

inline std::string text_of(VARIANT& value)
{
    std::string text = value.vt == VT_BSTR ? uia::narrow(value.bstrVal) : std::string();
    VariantClear(&value);
    return text;
}

inline std::string name_of(IUnknown* element)
{
    Ref<IRawElementProviderSimple> simple(as<IRawElementProviderSimple>(element, __uuidof(IRawElementProviderSimple)));
    VARIANT value;
    VariantInit(&value);
    simple->GetPropertyValue(uia::NAME_PROPERTY, &value);
    return text_of(value);
}

// The element named `name` below `from`, found as a client finds it, by navigating; null
// if there is none. The caller lets it go.
inline IRawElementProviderFragment* find(IRawElementProviderFragment* from, const std::string& name)
{
    IRawElementProviderFragment* child = nullptr;
    from->Navigate(NavigateDirection_FirstChild, &child);
    while (child) {
        if (name_of(child) == name) return child;
        if (IRawElementProviderFragment* below = find(child, name)) {
            child->Release();
            return below;
        }
        IRawElementProviderFragment* next = nullptr;
        child->Navigate(NavigateDirection_NextSibling, &next);
        child->Release();
        child = next;
    }
    return nullptr;
}

template <typename Pattern>
Pattern* pattern_of(IRawElementProviderFragment* element, int pattern, const GUID& iid)
{
    Ref<IRawElementProviderSimple> simple(as<IRawElementProviderSimple>(element, __uuidof(IRawElementProviderSimple)));
    IUnknown* provider = nullptr;
    simple->GetPatternProvider(pattern, &provider);
    Pattern* found = as<Pattern>(provider, iid);
    if (provider) provider->Release();
    return found;
}

inline a11y::Tree tree_of(const UiHarness& ui) { return a11y::build_tree(ui.drawn, a11y::window_facts("ZELK Wallet", true)); }

// Shows the last frame's tree to the providers, as the window does after a frame.
inline void show(reader::Served& served, const UiHarness& ui) { reader::uia_show(served, tree_of(ui), 0, 0); }

inline std::uint32_t toolkit_id(const UiHarness& ui, a11y::Role role, const std::string& name)
{
    a11y::Tree tree = tree_of(ui);
    for (const a11y::Node& node : tree.nodes) {
        if (node.role == role && node.name == name) return node.toolkit_id;
    }
    ADD_FAILURE() << "no object \"" << name << "\"";
    return 0;
}

// Each test has a service of its own, as the window does, on this thread as the window's.
struct UiaProvider : ::testing::Test {
    void SetUp() override
    {
        ASSERT_NE(uia::functions(), nullptr) << "UIAutomationCore.dll and OleAut32.dll";
        served.window_thread = GetCurrentThreadId();
        served.wake = count_wake;
        root.p = as<IRawElementProviderFragment>(reader::uia_root(served), __uuidof(IRawElementProviderFragment));
    }
    ~UiaProvider() override
    {
        // The service's own references, which the window keeps to its end.
        for (auto& [key, element] : served.elements) reader::provider_of(element)->Release();
    }
    void open(Tab tab)
    {
        ui.app.current_tab = tab;
        ui.frame();
        ui.frame();
        show(served, ui);
    }
    // What the providers asked for since the last call, carried out as the window does.
    std::vector<Request> carry_out_requests()
    {
        std::vector<Request> requests = reader::uia_take_requests(served);
        ui.carry_out(requests);
        show(served, ui);
        return requests;
    }

    reader::Served served;  // outlives the references below
    UiHarness ui;
    Ref<IRawElementProviderFragment> root;
};

}  // namespace uia_test
