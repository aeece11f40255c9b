// Prints where every widget of every screen lies, as the headless harness lays them out
// at the window's initial size: the end-to-end tests click these places in the real
// window, which lays out identically.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "support/ui_harness.h"

int main()
{
    nlohmann::json out = nlohmann::json::object();
    UiHarness ui;
    for (const TabEntry& entry : TABS) {
        ui.app.current_tab = entry.tab;
        ui.frame();
        ui.frame();
        nlohmann::json items = nlohmann::json::array();
        for (const ui::DrawnItem& item : ui.drawn.items) {
            items.push_back({{"text", item.text},
                             {"id", item.id},
                             {"kind", ui::item_kind_name(item.kind)},
                             {"panel", item.panel},
                             {"rect", {item.min.x, item.min.y, item.max.x, item.max.y}}});
        }
        out[tab_name(entry)] = items;
    }
    std::puts(out.dump(1).c_str());
}
