// The WSD sprite (SpdObjEx) as a saved sprite-object reference (code 3 of SerializeSpriteRef).
#pragma once

// Registers the class with the sprite references; more calls change nothing.
void RegisterSpdSpriteRef();
