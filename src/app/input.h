// Input: the per-frame button words, the pad devices with their key bindings, and the input
// manager that samples them.
//
// Once per frame the input manager reads the keyboard and the selected joysticks through the
// platform's input service, turns them through each pad's key bindings into a 32-bit button
// word, adds the mouse buttons, and derives the pressed and released edges and an auto-repeat
// word. Everything above it reads only these words and values.
//
// Button words: bits 0-3 directions, bits 4-15 buttons that joystick buttons 1-12 also set,
// bits 16-27 keyboard-only buttons, bits 28-30 the mouse buttons. One meaning per bit, shared by
// every pad.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "base/lock.h"
#include "platform/input.h"

inline constexpr uint32_t BtnUp = 0x1;
inline constexpr uint32_t BtnDown = 0x2;
inline constexpr uint32_t BtnLeft = 0x4;
inline constexpr uint32_t BtnRight = 0x8;
inline constexpr uint32_t BtnDecide = 0x10;
inline constexpr uint32_t BtnCancel = 0x20;
inline constexpr uint32_t BtnPageUp = 0x40;
inline constexpr uint32_t BtnPageDown = 0x80;
inline constexpr uint32_t BtnSkip = 0x100;
inline constexpr uint32_t BtnSpace = 0x200;
// Bit 10 (joystick button 7) has no name.
inline constexpr uint32_t BtnF1 = 0x800;
inline constexpr uint32_t BtnF2 = 0x1000;
inline constexpr uint32_t BtnF4 = 0x2000;
inline constexpr uint32_t BtnF5 = 0x4000;
inline constexpr uint32_t BtnF8 = 0x8000;
inline constexpr uint32_t BtnF11 = 0x10000;
inline constexpr uint32_t BtnF12 = 0x20000;
inline constexpr uint32_t BtnMouse1 = 0x10000000;  // the primary mouse button
inline constexpr uint32_t BtnMouse2 = 0x20000000;  // the secondary mouse button
inline constexpr uint32_t BtnMouse3 = 0x40000000;  // the middle mouse button

// The pad record a pad device fills each frame (40 bytes).
struct TPadRecord {
  uint32_t Buttons = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Z = 0;
  int32_t Slider = 0;
  int32_t RangeX = 0;
  int32_t RangeY = 0;
  int32_t RangeZ = 0;
  int32_t RangeSlider = 0;
  uint32_t Pov = 0;  // hundredths of a degree clockwise from up, 0xFFFFFFFF centred
};
static_assert(sizeof(TPadRecord) == 40);

// The process-wide table of input devices shared by all pad devices: the keyboard and the
// attached joysticks. Opened by the first pad device and closed by the last.
class TInputDeviceTable {
public:
  static constexpr int32_t kMaxJoysticks = 8;

  static void Open();
  static void Close();
  static bool IsOpen();
  // The attached joysticks (at most kMaxJoysticks), or -1 while the table is not open.
  static int32_t JoystickCount();

  // Reads the keyboard into the shared key snapshot; false (and all keys up) when it cannot be
  // read this time.
  static bool ReadKeyboard();
  // The snapshot of the latest read, and whether that read succeeded.
  static const uint8_t* Keys();
  static bool KeyboardReadOk();
};

// One key binding: a button mask (one bit) and the scan code of the key that sets it.
struct TKeyBinding {
  uint32_t Mask = 0;  // 0 marks the end of the bindings
  uint8_t ScanCode = 0;
};

// A key map: the joystick that drives the pad (0 none, 1..count the n-th attached joystick)
// and up to kMaxBindings bindings, ended by a mask of 0 when there are fewer.
struct TKeyMap {
  static constexpr int32_t kMaxBindings = 128;
  int32_t Joystick = 0;
  TKeyBinding Bindings[kMaxBindings];
};

// One pad: eight key maps, one of them current.
class TPadDevice {
public:
  static constexpr int32_t kMapCount = 8;
  static constexpr int32_t kBindingIndexLimit = TKeyMap::kMaxBindings;
  // Stick deflection beyond which a direction counts as held.
  static constexpr int32_t kAxisThreshold = 768;

  // Starts on key map `mapIndex` (0..7); -1 (or any other value) starts on a fresh empty map.
  explicit TPadDevice(int32_t mapIndex = -1);
  ~TPadDevice();
  TPadDevice(const TPadDevice&) = delete;
  TPadDevice& operator=(const TPadDevice&) = delete;

  // Binds a key: index = button bit * 4 + alternative (0..3), below kBindingIndexLimit; scan
  // code 0 removes the binding. False for an index out of range or a full map.
  bool SetBinding(int32_t index, uint8_t scanCode);
  // The entry of the n-th binding with this mask in the current map, or the first free entry
  // when there are fewer; kMaxBindings when the map is full.
  int32_t FindBinding(uint32_t mask, int32_t n) const;
  // Makes joystick n (0 none) drive this pad; false when n is negative or above the count.
  bool SelectJoystick(int32_t n);

  // Reads the keyboard into the device table's snapshot.
  bool ReadKeyboard();
  // Fills a pad record from the last keyboard snapshot and the selected joystick.
  void ReadState(TPadRecord& record);

  const TKeyMap& CurrentMap() const { return *map_; }

private:
  TKeyMap maps_[kMapCount];
  TKeyMap* map_ = nullptr;
};

// The button state of one pad (or of all pads combined): the current record, the edges of the
// last change and the auto-repeat word.
//
// Repeat: each direction bit has a counter that counts the frames it is held; the repeat bit is
// set on the first held frame and whenever the counter exceeds kRepeatDelay, which sets it back
// to kRepeatDelay - 1. A held key thus repeats on frames 1, 9, 11, 13, ... . All other bits share
// one counter with the same rule, counting while any of them is held; when it fires the repeat
// word gets all of them.
class TPadState {
public:
  static constexpr uint32_t kRepeatDelay = 8;
  static constexpr uint32_t kDirectionMask = BtnUp | BtnDown | BtnLeft | BtnRight;

  TPadRecord State;       // the current record; State.Buttons is the held word
  uint32_t Pressed = 0;   // bits that went down with the last change
  uint32_t Released = 0;  // bits that went up with the last change
  uint32_t Repeat = 0;    // the auto-repeat word

  uint32_t Held() const { return State.Buttons; }

  // A new button word (the rest of the record zero), or a new record; both derive the edges from
  // the previous word and step the repeat.
  void SetButtons(uint32_t buttons);
  void SetState(const TPadRecord& record);
  void ReadFrom(TPadDevice& device);
  // Nothing held, no edges, no repeat.
  void Clear();
  void ClearEdges();
  void UpdateRepeat();

private:
  uint32_t directionCount_[4] = {};
  uint32_t otherCount_ = 0;
};

// The keyboard by scan code: the current snapshot (kKeyDownBit = down) and the keys that went
// down and up with the last snapshot.
class TKeyboardState {
public:
  uint8_t Current[platform::kKeyCount] = {};
  uint8_t Pressed[platform::kKeyCount] = {};
  uint8_t Released[platform::kKeyCount] = {};

  // A new snapshot: the edges are taken against the previous one.
  void Set(const uint8_t* keys);
  // Reads the keyboard through a pad device and takes the snapshot (all keys up when the read
  // fails).
  void ReadFrom(TPadDevice& device);
  void Clear();
  // Pressed = Current AND NOT old, Released = old AND NOT Current.
  void Diff(const uint8_t* old);
};

class TInputManager {
public:
  TInputManager();
  ~TInputManager();
  TInputManager(const TInputManager&) = delete;
  TInputManager& operator=(const TInputManager&) = delete;

  // Creates the pad devices (the game: 2). Input is sampled once per frame by Update; the window
  // code passes its messages to OnWindowMessage (through ForwardInputMessage).
  void Init(int32_t padCount);
  // Replaces the pads with `count` fresh ones (empty key maps, no joystick).
  void CreatePads(int32_t count);
  // Deletes the pads; the last one closes the device table.
  void Stop();

  // Samples every device; once per frame.
  void Update();
  // Reads the devices again into the states and clears the edges, so that a button already
  // acted on does not act again.
  void Reset();

  // Wheel turns and window activation by a click.
  void OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

  // The pointer now, in the game's screen coordinates.
  TPoint GetCursorPos() const;
  // True when the pointer moved this frame or BtnMouse1 went down or up this frame.
  bool MouseActive() const;
  // The three mouse buttons as button bits (BtnMouse1..3); all 0 unless the game window is in
  // the foreground, and all 0 after an activating click until every button is up.
  uint32_t ReadMouseButtons();

  int32_t PadCount() const { return static_cast<int32_t>(pads_.size()); }
  // Pad device i (for its bindings), or null.
  TPadDevice* Pad(int32_t i);
  const TPadState* PadStateOf(int32_t i) const;

  // The combined words of all pads.
  uint32_t Held() const { return Input.Held(); }
  uint32_t Pressed() const { return Input.Pressed; }
  uint32_t Released() const { return Input.Released; }
  uint32_t Repeat() const { return Input.Repeat; }

  // Read directly by the screens and jobs. A screen that wants the next hover test to follow the
  // pointer sets PrevCursorPos to (-1, -1) and Moved to true.
  TPadState Input;            // all pads combined
  TKeyboardState Keyboard;
  TPoint CursorPos{-1, -1};
  TPoint PrevCursorPos{-1, -1};
  bool Moved = false;
  int32_t IdleFrames = 0;     // frames in a row without mouse activity
  int32_t WheelNotches = 0;   // whole wheel notches of this frame, up positive

private:
  void ReadPads();

  mutable TLock lock_;
  std::vector<std::unique_ptr<TPadDevice>> pads_;
  std::vector<TPadState> padStates_;
  int32_t wheelRemainder_ = 0;     // the part of a notch not yet counted
  int32_t wheelAccumulated_ = 0;   // notches since the last Update
  bool swallowClick_ = false;
};

// The window message hook of the input manager: passes the message to `manager`'s
// OnWindowMessage. Returns 0 (the message is not consumed).
intptr_t ForwardInputMessage(void* manager, uint32_t message, uintptr_t wParam, intptr_t lParam);
