/*
 * Plays the window's part for the app's interface: frame() draws one frame with a recorder
 * attached, and the lookups read the recorded items. Input helpers only queue events, which take
 * effect when a later frame runs. Clicks aim at where the last frame drew an item, so a frame has
 * to be run before the first one. The toolkit's context, its clipboard callbacks and the texture
 * counts are global, so harnesses must not overlap.
 */
#include "ui_harness.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <imgui.h>

#include "a11y/toolkit_side.h"
#include "screens/window.h"
#include "toolkit/toolkit_setup.h"
#include "ui/textures.h"
#include "ui/toolkit_internals.h"

namespace {
void capture_clipboard(void* user, const char* text)
{
    // The optional becomes set even for an empty text, so a test can tell that something was
    // copied.
    static_cast<UiHarness*>(user)->clipboard = text ? text : "";
}
// The pointer is good only until clipboard_in is next changed.
const char* offer_clipboard(void* user) { return static_cast<UiHarness*>(user)->clipboard_in.c_str(); }

// One harness at a time owns the toolkit's context, and with it these.
HarnessTextures harness_textures;
// A texture's id is its pixels' digest, so that the same picture has the same id however
// the harness came to make it (a start at a scale, or a change to it).
std::uintptr_t make_texture(const ui::Pixels& pixels)
{
    harness_textures.last = pixels;
    ++harness_textures.made;
    std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
    for (std::uint8_t byte : pixels.rgba) digest = (digest ^ byte) * 1099511628211ull;
    // The size is mixed in so that equal bytes in another shape get another id: 2×8 and 4×4 pixels
    // hold the same number of bytes.
    digest ^= static_cast<std::uint64_t>(pixels.width) << 32 | static_cast<std::uint32_t>(pixels.height);
    // Setting bit 1 turns 0 into 2 and 1 into 3, and leaves larger values at 2 or more.
    return static_cast<std::uintptr_t>(digest | 2);  // never 0 (none) or 1 (the font atlas)
}
void release_texture(std::uintptr_t) { ++harness_textures.released; }
ImVec2 centre_of(const ui::DrawnItem& item) { return {(item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2}; }

// The last frame did not draw what the test wants to use: that ends the test. A failed
// assertion would only leave this helper; an exception from the test's body is one
// GoogleTest reports as the test's failure, running nothing after it.
const ui::DrawnItem& drawn_or_stop(const ui::DrawnItem* item, std::string_view what, std::string_view name)
{
    if (!item) throw std::runtime_error("no " + std::string(what) + " \"" + std::string(name) + "\" in the last frame");
    // The reference points into the recorder's items and lasts only until the next frame() clears
    // them.
    return *item;
}
}  // namespace

std::string tab_name(const TabEntry& entry)
{
    std::string_view label = entry.label;
    // For a label without a space rfind() gives npos, and npos + 1 wraps to 0, so the whole label
    // is taken.
    std::string name(label.substr(label.rfind(' ') + 1));
    for (char& c : name) {
        // Only ASCII letters are changed; the bytes of longer UTF-8 characters pass through
        // untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

UiHarness::UiHarness(float width, float height, float scale) : content_scale(scale)
{
    ImGuiIO& io = set_up_toolkit(scale);
    io.DisplaySize = ImVec2(width, height);
    // A fixed step makes the toolkit's timing follow the number of frames, not the speed of the
    // machine.
    io.DeltaTime = 1.0f / 60.0f;
    io.SetClipboardTextFn = capture_clipboard;
    io.GetClipboardTextFn = offer_clipboard;
    io.ClipboardUserData = this;
    upload_atlas();
    // The counts start at zero for each harness, before the maker that raises them is installed.
    harness_textures = {};
    ui::set_texture_maker({make_texture, release_texture});
}

const HarnessTextures& UiHarness::textures() const { return harness_textures; }

void UiHarness::upload_atlas()
{
    // No renderer: the atlas is built, and any id stands for its texture.
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels also builds the atlas if it is not built yet, which NewFrame() needs
    // without a renderer.
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

UiHarness::~UiHarness()
{
    // The recorder goes first, as `drawn` is about to be destroyed with the harness.
    ui::attach_recorder(nullptr);
    ImGui::DestroyContext();
}

void UiHarness::frame()
{
    // This has to be done before NewFrame(), which takes up the display size and the fonts for the
    // whole frame.
    if (auto change = follow_content_scale(content_scale)) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(rescaled_size(static_cast<int>(io.DisplaySize.x), *change)),
                                static_cast<float>(rescaled_size(static_cast<int>(io.DisplaySize.y), *change)));
        upload_atlas();
    }
    // Pointers got earlier from find(), find_field() or focused() are no longer valid from here.
    drawn.items.clear();
    ui::attach_recorder(&drawn);
    ImGui::NewFrame();
    next_frame_due = draw_frame(app);
    ImGui::Render();
    ui::attach_recorder(nullptr);
}

void UiHarness::set_mouse(float x, float y, bool down)
{
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, down);
}

void UiHarness::queue_click(std::string_view text)
{
    ImVec2 at = centre_of(drawn_or_stop(find(text), "widget showing", text));
    set_mouse(at.x, at.y, true);
    set_mouse(at.x, at.y, false);
}

void UiHarness::frames_until_input_taken()
{
    // The toolkit takes queued input a press or a release per frame.
    for (int i = 0; i < 100 && ui::input_queued(); ++i) frame();
    // One frame more after the queue is empty, so that `drawn` shows what the last input led to.
    frame();
}

void UiHarness::carry_out(std::vector<a11y::Request> requests)
{
    a11y::queue_requests(std::move(requests));
    // The bound keeps a request that never finishes from hanging the test; the check at the end
    // reports it instead.
    for (int i = 0; i < 100 && (a11y::requests_pending() || ui::input_queued()); ++i) {
        a11y::carry_out_next_request();
        frame();
    }
    frame();
    EXPECT_FALSE(a11y::requests_pending()) << "requests left after 100 frames";
}

void UiHarness::click_at(const ui::DrawnItem& item)
{
    // Taken before the first frame(), which clears the list that `item` usually lives in.
    ImVec2 at = centre_of(item);
    // The pointer rests over the item for a frame before the press, so the toolkit already knows
    // what is hovered.
    set_mouse(at.x, at.y, false);
    frame();
    set_mouse(at.x, at.y, true);
    frame();
    set_mouse(at.x, at.y, false);
    frame();
}

void UiHarness::scroll(ImVec2 at, float notches)
{
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    io.AddMouseWheelEvent(0.0f, notches);
    frame();
}

void UiHarness::click(std::string_view text)
{
    click_at(drawn_or_stop(find(text), "widget showing", text));
}

void UiHarness::press(ImGuiKey key, ImGuiKeyChord mods)
{
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiKey modifiers[] = {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt};
    for (ImGuiKey m : modifiers) {
        // Modifiers go down before the key and come up after it, so the chord is complete when the
        // key is seen.
        if (mods & m) io.AddKeyEvent(m, true);
    }
    io.AddKeyEvent(key, true);
    // With Ctrl or Alt held, Space is a command and types nothing; with Shift it still types.
    if (key == ImGuiKey_Space && (mods & (ImGuiMod_Ctrl | ImGuiMod_Alt)) == 0) io.AddInputCharacter(' ');
    frames_until_input_taken();
    io.AddKeyEvent(key, false);
    for (ImGuiKey m : modifiers) {
        if (mods & m) io.AddKeyEvent(m, false);
    }
    frames_until_input_taken();
}

const ui::DrawnItem* UiHarness::focused() const
{
    const ui::DrawnItem* found = nullptr;
    for (const ui::DrawnItem& item : drawn.items) {
        if (!item.focused) continue;
        // The search goes on after a match so that a second marked control fails the test; the
        // later one is then returned.
        EXPECT_EQ(found, nullptr) << "two controls are marked focused";
        found = &item;
    }
    return found;
}

bool UiHarness::typing() const
{
    return ui::active_text_edit().has_value();
}

void UiHarness::select_all_in(std::string_view name)
{
    click_at(drawn_or_stop(find_field(name), "field", name));
    // What is typed or pasted next replaces the selection, so the old content need not be known.
    press(ImGuiKey_A, ImGuiMod_Ctrl);
}

void UiHarness::type_into(std::string_view name, std::string_view text)
{
    select_all_in(name);
    // The toolkit reads up to a terminating null, which a string_view does not promise.
    std::string chars(text);
    ImGui::GetIO().AddInputCharactersUTF8(chars.c_str());
    frame();
}

void UiHarness::paste_into(std::string_view name, std::string text)
{
    select_all_in(name);
    if (text.empty()) {
        // Pasting nothing leaves a selection in place: delete it, as a user would.
        press(ImGuiKey_Delete);
        return;
    }
    // Set before the key press, since the toolkit asks for the clipboard during the frames that
    // press() runs.
    clipboard_in = std::move(text);
    press(ImGuiKey_V, ImGuiMod_Ctrl);
}

const ui::DrawnItem* UiHarness::find_field(std::string_view name) const
{
    for (const ui::DrawnItem& item : drawn.items) {
        // Matched by id, because a field's text is its current content.
        if (item.kind == ui::ItemKind::Field && item.id == name) return &item;
    }
    return nullptr;
}

std::vector<std::string> UiHarness::central_texts() const
{
    std::vector<std::string> out;
    for (const ui::DrawnItem& item : in_panel(ui::CENTRAL_PANEL)) {
        if (item.kind != ui::ItemKind::Group && item.kind != ui::ItemKind::Separator) out.push_back(item.text);
    }
    return out;
}

const ui::DrawnItem* UiHarness::find(std::string_view text) const
{
    for (const ui::DrawnItem& item : drawn.items) {
        // The first match in drawing order wins, so of two widgets with the same text only the
        // earlier can be clicked by it.
        if (item.text == text) return &item;
    }
    return nullptr;
}

std::vector<ui::DrawnItem> UiHarness::in_panel(std::string_view panel) const
{
    std::vector<ui::DrawnItem> out;
    for (const ui::DrawnItem& item : drawn.items) {
        // Copies, so unlike the pointer from find() they outlast later frames.
        if (item.panel == panel) out.push_back(item);
    }
    return out;
}
