// The sample game's sounds, made by code: music and effects synthesised, voices spoken by
// espeak-ng, all encoded as Ogg Vorbis or WAVE by the name's extension; and the movie.
#pragma once

#include <string>

#include "samplegame/description.h"

namespace samplegame {

// The bytes of a "music", "effect", "voice" or "movie" item; false with a message. `scratch` is
// a folder for espeak-ng's output.
bool MakeSound(const Item& item, const std::string& scratch, std::string* bytes, std::string* error);

}  // namespace samplegame
