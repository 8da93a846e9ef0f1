// The built-in commands of sound, CD and movies (0x1601-0x16a2): sound effects on channels
// 0..254 (255 is the voice channel), the voice of the current speaker, the music, the CD tracks
// and the scene's movie player. Play, stop and volume changes either act at once or run as the
// channel's fade job (flags bit 1); a command first finishes a fade still running on its
// channel, so no command ever runs against a fade in progress. The waits list the core's
// sound-wait job.
//
// Script values are checked before they address anything: a channel number outside 0..255 is
// ignored (with a script warning naming it); volumes are clamped to 0..255; movie flags keep only
// the two bits the movie job knows. Files that cannot be opened give the family's script
// warnings; the script goes on.
//
// The voice commands record a voice mark in the current message frame, so the handlers live in
// the scene beside the documents; the scene's hub registers the family
// (RegisterSoundCommands).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/command_dispatch.h"

class Actor;

// The family's entries, by ascending number.
std::span<const TCommandEntry> SoundCommandTable();
// Adds the family to the dispatch (once).
void RegisterSoundCommands();

// Plays a voice for the speaker as the voice commands do: nothing when its voice is off; flags
// bit 3 keeps a voice of that name that plays already; unless bit 4 the current frame records
// the voice mark; then the voice channel loads the file, takes the speaker's voice volume and
// plays it (looping with bit 0). A file that cannot be loaded raises the warning `warning`.
void PlaySpeakerVoice(gCore& core, const Actor& speaker, const std::string& name, int32_t flags,
                      int32_t warning);
