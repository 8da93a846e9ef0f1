/*
 * Declares the system variables for scripts and implements the source that answers them when no
 * engine does. Each table row gives a name, its area, type and array size, and the index that
 * selects the value. DefaultSystemVariables answers from its own public fields, which a caller may
 * set directly; scalar getters return the field, and indexed ones go through ElementOr.
 */
#include "engine/system_variables.h"

namespace {

// Returns a copy of element i, or the fallback when i lies outside the container. For the 256
// thread flags, 255 is the last index read and 256 or -1 gives the fallback.
template <typename Array>
auto ElementOr(const Array& values, int32_t i, typename Array::value_type fallback) {
  if (i < 0 || static_cast<size_t>(i) >= values.size()) return fallback;
  // The explicit conversion gives both returns the same type, which the deduced return type
  // requires, even where the library's vector<bool> hands out a proxy instead of a bool.
  return typename Array::value_type(values[static_cast<size_t>(i)]);
}

}  // namespace

// The array size is 0 for a plain variable. An array's index is that of element 0, so element 3 of
// "$THREAD.EXIST" is -11260 + 3 = -11257. A row added here needs kSystemVariableCount raised too.
const TSystemVariableDecl kSystemVariables[kSystemVariableCount] = {
    {"@RAND", AreaC, ValueInt, 0, SysRandom},
    {"@TIMER", AreaC, ValueInt, 0, SysTimer},
    {"@PAD", AreaC, ValueInt, 0, SysPad},
    {"@MOUSE.X", AreaC, ValueInt, 0, SysMouseX},
    {"@MOUSE.Y", AreaC, ValueInt, 0, SysMouseY},
    {"$RESULT", AreaG, ValueInt, 0, SysResult},
    {"$SELECT", AreaG, ValueInt, 0, SysSelect},
    {"$THREAD.NUM", AreaG, ValueInt, 0, SysThreadCount},
    {"$X", AreaG, ValueInt, 0, SysPenX},
    {"$Y", AreaG, ValueInt, 0, SysPenY},
    {"$SIZE", AreaG, ValueInt, 0, SysFontSize},
    {"$FRAME", AreaG, ValueInt, 0, SysFrame},
    {"$MENU.COMPLETE", AreaG, ValueBool, 0, SysMenuComplete},
    {"$THREAD.EXIST", AreaG, ValueBool, kSysThreadSlots, SysThreadExist},
    {"$IMGDISP", AreaG, ValueBool, kSysImgDispCount, SysImgDisp},
    {"$SE.PLAYING", AreaG, ValueBool, kSysSoundChannels, SysSePlaying},
    {"$VOICE.PLAYING", AreaG, ValueBool, 0, SysVoicePlaying},
    {"$BGM.PLAYING", AreaG, ValueBool, 0, SysBgmPlaying},
    {"$SCRIPT", AreaG, ValueStr, 0, SysScript},
    {"$SE.NAME", AreaG, ValueStr, kSysSoundChannels, SysSeName},
    {"$VOICE.NAME", AreaG, ValueStr, 0, SysVoiceName},
    {"$BGM.NAME", AreaG, ValueStr, 0, SysBgmName},
};

// The flags get their full size here, since a vector starts empty and a caller could not set an
// entry by its id.
DefaultSystemVariables::DefaultSystemVariables() : imgDispSeen(kSysImgDispCount, false) {}

uint32_t DefaultSystemVariables::NextRandom() { return random.Next(); }
int32_t DefaultSystemVariables::GetClock() { return clock; }
int32_t DefaultSystemVariables::GetResult() { return result; }
void DefaultSystemVariables::SetResult(int32_t value) { result = value; }
int32_t DefaultSystemVariables::GetSelect() { return select; }
void DefaultSystemVariables::SetSelect(int32_t value) { select = value; }
int32_t DefaultSystemVariables::GetThreadCount() { return threadCount; }
bool DefaultSystemVariables::ThreadExists(int32_t number) { return ElementOr(threads, number, false); }
std::string DefaultSystemVariables::GetCurrentScriptName() { return scriptName; }
bool DefaultSystemVariables::IsMenuComplete() { return menuComplete; }
bool DefaultSystemVariables::IsImgDispSeen(int32_t id) { return ElementOr(imgDispSeen, id, false); }
int32_t DefaultSystemVariables::GetPadState() { return pad; }
int32_t DefaultSystemVariables::GetMouseX() { return mouseX; }
int32_t DefaultSystemVariables::GetMouseY() { return mouseY; }
int32_t DefaultSystemVariables::GetPenX() { return penX; }
int32_t DefaultSystemVariables::GetPenY() { return penY; }
int32_t DefaultSystemVariables::GetFontSize() { return fontSize; }
int32_t DefaultSystemVariables::GetCurrentFrame() { return frame; }
bool DefaultSystemVariables::IsChannelPlaying(int32_t channel) {
  return ElementOr(channelPlaying, channel, false);
}
bool DefaultSystemVariables::IsVoicePlaying() { return voicePlaying; }
bool DefaultSystemVariables::IsBgmPlaying() { return bgmPlaying; }
std::string DefaultSystemVariables::GetChannelSoundName(int32_t channel) {
  return ElementOr(channelNames, channel, std::string());
}
std::string DefaultSystemVariables::GetVoiceSoundName() { return voiceName; }
std::string DefaultSystemVariables::GetBgmSoundName() { return bgmName; }
