// The player's keys: the bindings of pad 0 (Decide, Cancel, the directions, Skip, Space and the
// function keys) that the game object sets, and the runner's engine mode sets the same way.
#pragma once

class TPadDevice;

void BindPlayerKeys(TPadDevice& pad);
