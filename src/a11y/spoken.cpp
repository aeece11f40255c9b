#include "a11y/spoken.h"

#include <algorithm>
#include <array>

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

}  // namespace a11y
