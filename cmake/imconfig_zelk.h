// Toolkit configuration shared by every translation unit that includes imgui.h:
// these switches change struct layouts, so all of them must see the same file.
#pragma once

// Emoji live above U+FFFF; 16-bit characters could never show them.
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
// The wallet reads and writes no file: no ini, no logs, no font files.
#define IMGUI_DISABLE_FILE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
