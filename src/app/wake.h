#pragma once

// Lets any thread ask the interface thread for a frame now, instead of at the next
// once-a-second redraw. The window shell installs the waker; until then (and in
// tests without a window) a wake-up does nothing.
using FrameWaker = void (*)();

void set_frame_waker(FrameWaker waker);
void wake_frame();
