// How the game's screens start one another without including each other: the title screen's
// code installs its factory here, and the system menu (return to the title) asks for a new one
// through it.
#pragma once

class TTask;

// A new title screen, owned by the caller; null while the player has no title screen.
using TTitleScreenFactory = TTask* (*)();

void SetTitleScreenFactory(TTitleScreenFactory factory);
TTitleScreenFactory GetTitleScreenFactory();
// A new title screen from the installed factory, or null.
TTask* NewTitleScreen();
