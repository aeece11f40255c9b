#pragma once

// Runs frames of the real WalletApp in a headless toolkit context (no window, no GL)
// with the program's own fonts, clicks widgets through the toolkit's input path, and
// reads back what each frame drew.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "a11y/tree.h"
#include "app/wallet_app.h"
#include "screens/window.h"
#include "ui/panels.h"
#include "ui/recorder.h"
#include "ui/widgets.h"

// A tab's name where tools and benchmarks need a plain word: its label's last word in
// lower case, "overview" for "📊 Overview".
std::string tab_name(const TabEntry& entry);

// The pictures' textures the harness stands in for a renderer with: how many were made
// and released since the harness began, and the pixels of the last one made.
struct HarnessTextures {
    int made = 0;
    int released = 0;
    ui::Pixels last;
};

struct UiHarness {
    // A display of `width` × `height` pixels at content scale `scale`.
    explicit UiHarness(float width = 900, float height = 700, float scale = 1.0f);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // Runs one frame; `drawn` then holds what it drew. Before it, the toolkit follows a
    // change of `content_scale` as the window does, the display keeping its logical size.
    void frame();
    // Moves to the widget showing `text`, presses and releases over it: three frames.
    // Here and wherever a widget or field is looked up by its text or name, one that the
    // last frame did not draw ends the test as failed.
    void click(std::string_view text);

    // Moves the mouse to `at` and turns the wheel by `notches` (negative: towards the
    // end), through the toolkit's input queue, then runs a frame.
    void scroll(ImVec2 at, float notches);

    // Clicks the field named `name`, selects all of it and types `text` over it.
    void type_into(std::string_view name, std::string_view text);
    // The same, but pastes `text` from the clipboard (Ctrl+V), as a user pastes; an
    // empty text deletes the selection.
    void paste_into(std::string_view name, std::string text);

    // Presses and releases `key`, holding the modifiers in `mods` (ImGuiMod_*), through
    // the toolkit's input queue as the window's backend passes keys (Space also types
    // its character), and runs frames until the toolkit has taken it all.
    void press(ImGuiKey key, ImGuiKeyChord mods = 0);
    // The control with the keyboard focus and its marker drawn in the last frame, or
    // null.
    const ui::DrawnItem* focused() const;
    // Whether a field is being typed in.
    bool typing() const;

    // Queues a press and a release over the widget showing `text` without running a
    // frame, as input that arrives between two frames; frames_until_input_taken() then
    // runs frames until the toolkit has taken all queued input.
    void queue_click(std::string_view text);
    void frames_until_input_taken();

    // Carries out a screen reader's requests as the window does, one before each frame,
    // and runs frames until every one is carried out and its input taken.
    void carry_out(std::vector<a11y::Request> requests);

    const ui::DrawnItem* find(std::string_view text) const;
    const ui::DrawnItem* find_field(std::string_view name) const;
    // The texts drawn in the central area (fields give their content), in order.
    std::vector<std::string> central_texts() const;
    std::vector<ui::DrawnItem> in_panel(std::string_view panel) const;

    WalletApp app;
    float content_scale;  // the display's, as a window system would report it
    ui::Recorder drawn;
    std::chrono::nanoseconds next_frame_due{0};  // what the last frame asked of the loop
    std::optional<std::string> clipboard;  // what the last frames put on the clipboard
    std::string clipboard_in;              // what a paste takes from the clipboard
    const HarnessTextures& textures() const;

private:
    void upload_atlas();
    void set_mouse(float x, float y, bool down);
    void click_at(const ui::DrawnItem& item);
    void select_all_in(std::string_view name);
};
