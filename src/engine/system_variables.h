// System variables: script variables with negative indices whose values are not stored but read
// from the engine's state (the script core, the input manager, the message frames, the sound
// channels) each time a script reads them. The variable store reaches that state through a
// SystemVariableSource; DefaultSystemVariables is the source used while no engine is attached,
// which reports the values it holds.
//
// Only "$RESULT" and "$SELECT" can be written. The declarations below are added to the variable
// store after every map load, so the names resolve like declared ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/random.h"
#include "engine/variable_map.h"

// Indices of the system variables. The arrays take element i at first + i.
enum SystemVariableIndex : int32_t {
  SysResult = -1,             // INT "$RESULT", writable
  SysSelect = -2,             // INT "$SELECT", writable
  SysRandom = -10001,         // INT "@RAND"
  SysTimer = -10002,          // INT "@TIMER"
  SysThreadCount = -11003,    // INT "$THREAD.NUM"
  SysPenX = -12001,           // INT "$X"
  SysPenY = -12002,           // INT "$Y"
  SysFontSize = -12003,       // INT "$SIZE"
  SysPad = -12004,            // INT "@PAD"
  SysMouseX = -12005,         // INT "@MOUSE.X"
  SysMouseY = -12006,         // INT "@MOUSE.Y"
  SysFrame = -47003,          // INT "$FRAME"
  SysMenuComplete = -12007,   // BOOL "$MENU.COMPLETE"
  SysThreadExist = -11260,    // BOOL "$THREAD.EXIST", 256 elements
  SysImgDisp = -45768,        // BOOL "$IMGDISP", 32768 elements
  SysSePlaying = -46256,      // BOOL "$SE.PLAYING", 256 elements
  SysVoicePlaying = -47001,   // BOOL "$VOICE.PLAYING"
  SysBgmPlaying = -47002,     // BOOL "$BGM.PLAYING"
  SysScript = -11300,         // STR "$SCRIPT"
  SysSeName = -47260,         // STR "$SE.NAME", 256 elements
  SysVoiceName = -47300,      // STR "$VOICE.NAME"
  SysBgmName = -47301,        // STR "$BGM.NAME"
};

inline constexpr int32_t kSysThreadSlots = 256;
inline constexpr int32_t kSysImgDispCount = 32768;
inline constexpr int32_t kSysSoundChannels = 256;  // channel 255 is the voice channel

// The engine state behind the system variables.
class SystemVariableSource {
 public:
  SystemVariableSource() = default;
  SystemVariableSource(const SystemVariableSource&) = delete;
  SystemVariableSource& operator=(const SystemVariableSource&) = delete;
  virtual ~SystemVariableSource() = default;

  // Script core.
  virtual uint32_t NextRandom() = 0;           // the next output of the core's generator
  virtual int32_t GetClock() = 0;              // the game clock in ms as last updated
  virtual int32_t GetResult() = 0;
  virtual void SetResult(int32_t value) = 0;
  virtual int32_t GetSelect() = 0;
  virtual void SetSelect(int32_t value) = 0;
  virtual int32_t GetThreadCount() = 0;
  virtual bool ThreadExists(int32_t number) = 0;      // 0..255
  virtual std::string GetCurrentScriptName() = 0;     // empty without a current thread
  virtual bool IsMenuComplete() = 0;                  // the core's menu job has finished
  virtual bool IsImgDispSeen(int32_t id) = 0;         // 0..32767
  // Input manager.
  virtual int32_t GetPadState() = 0;  // the held-buttons word
  virtual int32_t GetMouseX() = 0;
  virtual int32_t GetMouseY() = 0;
  // The current message frame and the document set.
  virtual int32_t GetPenX() = 0;
  virtual int32_t GetPenY() = 0;
  virtual int32_t GetFontSize() = 0;
  virtual int32_t GetCurrentFrame() = 0;
  // Sound channels: 0..255, 255 being the voice channel.
  virtual bool IsChannelPlaying(int32_t channel) = 0;
  virtual bool IsVoicePlaying() = 0;
  virtual bool IsBgmPlaying() = 0;
  virtual std::string GetChannelSoundName(int32_t channel) = 0;
  virtual std::string GetVoiceSoundName() = 0;
  virtual std::string GetBgmSoundName() = 0;
};

// A source that reports what it holds: every value starts at 0, false or empty, the result and
// the selection are stored when written, and random numbers come from its own generator.
class DefaultSystemVariables : public SystemVariableSource {
 public:
  DefaultSystemVariables();

  uint32_t NextRandom() override;
  int32_t GetClock() override;
  int32_t GetResult() override;
  void SetResult(int32_t value) override;
  int32_t GetSelect() override;
  void SetSelect(int32_t value) override;
  int32_t GetThreadCount() override;
  bool ThreadExists(int32_t number) override;
  std::string GetCurrentScriptName() override;
  bool IsMenuComplete() override;
  bool IsImgDispSeen(int32_t id) override;
  int32_t GetPadState() override;
  int32_t GetMouseX() override;
  int32_t GetMouseY() override;
  int32_t GetPenX() override;
  int32_t GetPenY() override;
  int32_t GetFontSize() override;
  int32_t GetCurrentFrame() override;
  bool IsChannelPlaying(int32_t channel) override;
  bool IsVoicePlaying() override;
  bool IsBgmPlaying() override;
  std::string GetChannelSoundName(int32_t channel) override;
  std::string GetVoiceSoundName() override;
  std::string GetBgmSoundName() override;

  // The state reported. Indices outside the arrays report false or empty.
  TRandom random;
  int32_t clock = 0;
  int32_t result = 0;
  int32_t select = 0;
  int32_t threadCount = 0;
  std::array<bool, kSysThreadSlots> threads{};
  std::string scriptName;
  bool menuComplete = false;
  std::vector<bool> imgDispSeen;  // kSysImgDispCount entries
  int32_t pad = 0;
  int32_t mouseX = 0;
  int32_t mouseY = 0;
  int32_t penX = 0;
  int32_t penY = 0;
  int32_t fontSize = 0;
  int32_t frame = 0;
  std::array<bool, kSysSoundChannels> channelPlaying{};
  bool voicePlaying = false;
  bool bgmPlaying = false;
  std::array<std::string, kSysSoundChannels> channelNames;
  std::string voiceName;
  std::string bgmName;
};

// The built-in declarations of the system variables, in the order they are added after a map
// load (area, type, array size and index as the scripts see them).
struct TSystemVariableDecl {
  const char* name;
  int32_t area;
  int32_t type;
  int32_t arraySize;
  int32_t index;
};
inline constexpr int32_t kSystemVariableCount = 22;
extern const TSystemVariableDecl kSystemVariables[kSystemVariableCount];
