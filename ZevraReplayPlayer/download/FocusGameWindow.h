#pragma once

// Brings the game's main window to the front and restores it when it is
// minimised: the first top-level window of this process whose title contains
// the game's window title. Does nothing when there is none.
void FocusGameWindow() noexcept;
