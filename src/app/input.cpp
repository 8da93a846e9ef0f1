/*
 * Turns keyboard, joystick and mouse readings into per-frame button states with press, release and
 * repeat edges. One process-wide key table is shared by the pads: TInputManager::Update has the
 * first pad refresh it, then each pad maps those keys and its joystick to a button record.
 * TPadState compares that record with its previous one, and the manager merges the pads' results
 * into Input. Window messages arrive separately and only leave wheel steps and an activation flag
 * behind for the next read. A lock guards the manager's updates, resets, messages and pad list
 * changes.
 */
#include "app/input.h"

#include <algorithm>
#include <cstring>

#include "base/helpers.h"

namespace {

// Holds a TLock for the length of a scope.
class LockScope {
public:
  explicit LockScope(TLock& lock) : lock_(lock) { lock_.Lock(); }
  ~LockScope() { lock_.Unlock(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

private:
  TLock& lock_;
};

// One instance serves the whole process; users counts the open pads, and the keys are the last
// snapshot read.
struct DeviceTable {
  int32_t users = 0;
  bool keyboardOk = false;
  uint8_t keys[platform::kKeyCount] = {};
};

DeviceTable& Table() {
  static DeviceTable table;
  return table;
}

// The sum is formed in 64 bits, so it cannot overflow before it is clamped.
int32_t SaturatingAdd(int32_t a, int32_t b) { return SaturateToInt32(int64_t{a} + b); }

// The first bit of each joystick button 1..12 in the button word.
constexpr int kFirstJoystickButtonBit = 4;
constexpr int kJoystickButtonsMapped = 12;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TInputDeviceTable

void TInputDeviceTable::Open() { ++Table().users; }

// A surplus call is ignored, so the count never goes negative. The last user clears the snapshot,
// so a later Open starts with no key down.
void TInputDeviceTable::Close() {
  DeviceTable& table = Table();
  if (table.users == 0) return;
  if (--table.users == 0) {
    table.keyboardOk = false;
    std::memset(table.keys, 0, sizeof table.keys);
  }
}

bool TInputDeviceTable::IsOpen() { return Table().users > 0; }

// The -1 for a closed table makes SelectJoystick refuse even 0.
int32_t TInputDeviceTable::JoystickCount() {
  if (!IsOpen()) return -1;
  return std::clamp(platform::InputService().JoystickCount(), 0, kMaxJoysticks);
}

bool TInputDeviceTable::ReadKeyboard() {
  DeviceTable& table = Table();
  table.keyboardOk = IsOpen() && platform::InputService().ReadKeyboard(table.keys);
  // A failed read may leave old or partial data, so the keys are wiped rather than staying held.
  if (!table.keyboardOk) std::memset(table.keys, 0, sizeof table.keys);
  return table.keyboardOk;
}

const uint8_t* TInputDeviceTable::Keys() { return Table().keys; }

bool TInputDeviceTable::KeyboardReadOk() { return Table().keyboardOk; }

// ---------------------------------------------------------------------------------------------
// TPadDevice

TPadDevice::TPadDevice(int32_t mapIndex) {
  // Every map starts empty; -1 (or another index out of range) takes the first.
  map_ = mapIndex >= 0 && mapIndex < kMapCount ? &maps_[mapIndex] : &maps_[0];
  TInputDeviceTable::Open();
}

TPadDevice::~TPadDevice() { TInputDeviceTable::Close(); }

// Finds the binding number n (from 0) of a button. Entries with Mask 0 end the list, so the result
// is a match, the first free entry, or kMaxBindings when the map is full without a match.
int32_t TPadDevice::FindBinding(uint32_t mask, int32_t n) const {
  int32_t seen = 0;
  for (int32_t i = 0; i < TKeyMap::kMaxBindings; ++i) {
    const TKeyBinding& binding = map_->Bindings[i];
    if (binding.Mask == 0) return i;  // fewer than n + 1: the first free entry
    if (binding.Mask == mask) {
      if (seen == n) return i;
      ++seen;
    }
  }
  return TKeyMap::kMaxBindings;
}

// The index packs a button bit and one of four slots: index 6 is bit 1 (6 / 4), slot 2 (6 % 4). A
// slot beyond the button's existing bindings lands on the first free entry, so bindings stay
// packed without gaps. Scan code 0 removes a binding.
bool TPadDevice::SetBinding(int32_t index, uint8_t scanCode) {
  if (index < 0 || index >= kBindingIndexLimit) return false;
  const uint32_t mask = 1u << (index / 4);
  const int32_t entry = FindBinding(mask, index % 4);
  if (entry >= TKeyMap::kMaxBindings) return false;
  TKeyBinding* bindings = map_->Bindings;
  if (bindings[entry].Mask == 0) {
    // A free entry: nothing to remove, or a new binding with the end mark after it (when there
    // is room for one; a map of kMaxBindings entries ends at its size).
    if (scanCode == 0) return true;
    bindings[entry] = TKeyBinding{mask, scanCode};
    if (entry + 1 < TKeyMap::kMaxBindings) bindings[entry + 1] = TKeyBinding{};
    return true;
  }
  if (scanCode != 0) {
    bindings[entry].ScanCode = scanCode;
    return true;
  }
  // Removal: the following entries move down over it.
  std::copy(bindings + entry + 1, bindings + TKeyMap::kMaxBindings, bindings + entry);
  // The shift leaves the last entry duplicated; clearing it also gives a formerly full map its end
  // mark.
  bindings[TKeyMap::kMaxBindings - 1] = TKeyBinding{};
  return true;
}

// With the table open, 0 is accepted and means no joystick, since ReadState stops for numbers
// below 1.
bool TPadDevice::SelectJoystick(int32_t n) {
  if (n < 0 || n > TInputDeviceTable::JoystickCount()) return false;
  map_->Joystick = n;
  return true;
}

bool TPadDevice::ReadKeyboard() { return TInputDeviceTable::ReadKeyboard(); }

// Uses the key snapshot as it stands, so ReadKeyboard must have run earlier in the frame.
void TPadDevice::ReadState(TPadRecord& record) {
  record = TPadRecord{};
  if (TInputDeviceTable::KeyboardReadOk()) {
    const uint8_t* keys = TInputDeviceTable::Keys();
    for (const TKeyBinding& binding : map_->Bindings) {
      if (binding.Mask == 0) break;
      if (keys[binding.ScanCode] & platform::kKeyDownBit) record.Buttons |= binding.Mask;
    }
  }
  const int32_t n = map_->Joystick;
  if (n < 1 || n > TInputDeviceTable::JoystickCount()) return;
  platform::JoystickState joy;
  if (!platform::InputService().ReadJoystick(n, joy)) {
    // A joystick that cannot be read now: the axes follow the direction buttons.
    const uint32_t b = record.Buttons;
    // Opposite directions cancel: left and right together give 0, right alone gives 1, on a range
    // of 1.
    record.X = ((b & BtnRight) ? 1 : 0) - ((b & BtnLeft) ? 1 : 0);
    record.Y = ((b & BtnDown) ? 1 : 0) - ((b & BtnUp) ? 1 : 0);
    record.RangeX = record.RangeY = 1;
    return;
  }
  // Stick directions are added to those from the keys; a value exactly at the threshold does not
  // count.
  if (joy.x < -kAxisThreshold) record.Buttons |= BtnLeft;
  if (joy.x > kAxisThreshold) record.Buttons |= BtnRight;
  if (joy.y < -kAxisThreshold) record.Buttons |= BtnUp;
  if (joy.y > kAxisThreshold) record.Buttons |= BtnDown;
  for (int i = 0; i < kJoystickButtonsMapped; ++i) {
    // Index 0 sets bit 4 and index 11 sets bit 15, clear of the four direction bits.
    if (joy.buttons[i] & platform::kKeyDownBit) record.Buttons |= 1u << (kFirstJoystickButtonBit + i);
  }
  record.X = joy.x;
  record.Y = joy.y;
  record.Z = joy.z;
  record.Slider = joy.slider;
  record.RangeX = record.RangeY = record.RangeZ = record.RangeSlider =
      platform::kJoystickAxisRange;
  record.Pov = joy.pov;
}

// ---------------------------------------------------------------------------------------------
// TPadState

void TPadState::SetButtons(uint32_t buttons) {
  TPadRecord record;
  record.Buttons = buttons;
  SetState(record);
}

// Edges come from the buttons before and after: old 0011 and new 0110 give Pressed 0100 and
// Released 0001. Each call counts as one frame for the repeat, so call it once per frame.
void TPadState::SetState(const TPadRecord& record) {
  const uint32_t old = State.Buttons;
  State = record;
  Pressed = State.Buttons & ~old;
  Released = old & ~State.Buttons;
  UpdateRepeat();
}

void TPadState::ReadFrom(TPadDevice& device) {
  TPadRecord record;
  device.ReadState(record);
  SetState(record);
}

void TPadState::Clear() {
  // The first call turns held buttons into Released edges; the second, with nothing held before or
  // after, removes those edges too.
  SetButtons(0);
  SetButtons(0);
}

void TPadState::ClearEdges() {
  Pressed = 0;
  Released = 0;
}

namespace {
// Steps one repeat counter; true when the repeat fires this frame.
bool StepRepeat(uint32_t& count, bool held) {
  if (!held) {
    count = 0;
    return false;
  }
  // Fires on the first held frame, then after the delay on every second frame. With a delay of 10,
  // that is frames 1, 11, 13, 15: at count 11 the counter drops to 9 and needs two more steps.
  ++count;
  if (count == 1) return true;
  if (count > TPadState::kRepeatDelay) {
    count = TPadState::kRepeatDelay - 1;
    return true;
  }
  return false;
}
}  // namespace

void TPadState::UpdateRepeat() {
  const uint32_t held = State.Buttons;
  Repeat = 0;
  for (int bit = 0; bit < 4; ++bit) {
    const uint32_t mask = 1u << bit;
    if (StepRepeat(directionCount_[bit], (held & mask) != 0)) Repeat |= mask;
  }
  // The other buttons share one counter, so a second button pressed while one is held waits for
  // the common repeat, which then reports all that are held.
  const uint32_t others = held & ~kDirectionMask;
  if (StepRepeat(otherCount_, others != 0)) Repeat |= others;
}

// ---------------------------------------------------------------------------------------------
// TKeyboardState

void TKeyboardState::Set(const uint8_t* keys) {
  uint8_t old[platform::kKeyCount];
  std::memcpy(old, Current, sizeof old);
  std::memcpy(Current, keys, sizeof Current);
  Diff(old);
}

void TKeyboardState::ReadFrom(TPadDevice& device) {
  device.ReadKeyboard();  // a failed read leaves every key up
  Set(TInputDeviceTable::Keys());
}

// Unlike Set with an all-zero array, this reports no Released edges for keys that were down.
void TKeyboardState::Clear() {
  std::memset(Current, 0, sizeof Current);
  std::memset(Pressed, 0, sizeof Pressed);
  std::memset(Released, 0, sizeof Released);
}

void TKeyboardState::Diff(const uint8_t* old) {
  // Eight keys a step: the bytes are independent, so the word operations give the same bytes.
  static_assert(platform::kKeyCount % 8 == 0);
  for (int i = 0; i < platform::kKeyCount; i += 8) {
    // Copied with memcpy because the byte arrays need not be aligned for 64-bit access.
    uint64_t now;
    uint64_t before;
    std::memcpy(&now, Current + i, 8);
    std::memcpy(&before, old + i, 8);
    const uint64_t pressed = now & ~before;
    const uint64_t released = before & ~now;
    std::memcpy(Pressed + i, &pressed, 8);
    std::memcpy(Released + i, &released, 8);
  }
}

// ---------------------------------------------------------------------------------------------
// TInputManager

TInputManager::TInputManager() = default;

TInputManager::~TInputManager() { Stop(); }

void TInputManager::Init(int32_t padCount) { CreatePads(padCount); }

// Destroys the existing pads first, so pointers obtained from Pad become invalid and bindings are
// lost. States are matched to pads by index, hence the equal sizes.
void TInputManager::CreatePads(int32_t count) {
  LockScope guard(lock_);
  pads_.clear();
  padStates_.clear();
  for (int32_t i = 0; i < count; ++i) pads_.push_back(std::make_unique<TPadDevice>(-1));
  padStates_.resize(pads_.size());
}

void TInputManager::Stop() {
  LockScope guard(lock_);
  pads_.clear();
  padStates_.clear();
}

TPadDevice* TInputManager::Pad(int32_t i) {
  return i >= 0 && i < PadCount() ? pads_[static_cast<size_t>(i)].get() : nullptr;
}

const TPadState* TInputManager::PadStateOf(int32_t i) const {
  return i >= 0 && i < PadCount() ? &padStates_[static_cast<size_t>(i)] : nullptr;
}

// The caller holds the lock. The keyboard comes first because every pad reads the shared snapshot.
// Input is rebuilt from nothing and merges buttons and edges only, so a button held on one pad and
// newly pressed on another shows as both held and pressed.
void TInputManager::ReadPads() {
  if (pads_.empty()) return;
  Keyboard.ReadFrom(*pads_[0]);
  Input = TPadState{};
  for (size_t i = 0; i < pads_.size(); ++i) {
    TPadRecord record;
    pads_[i]->ReadState(record);
    // Mouse buttons join the first pad before SetState, so they get edges and repeat like any
    // other button.
    if (i == 0) record.Buttons |= ReadMouseButtons();
    TPadState& state = padStates_[i];
    state.SetState(record);
    Input.State.Buttons |= state.Held();
    Input.Pressed |= state.Pressed;
    Input.Released |= state.Released;
    Input.Repeat |= state.Repeat;
  }
}

void TInputManager::Update() {
  LockScope guard(lock_);
  ReadPads();
  PrevCursorPos = CursorPos;
  CursorPos = GetCursorPos();
  // A previous position of (-1, -1) stands for none, so leaving it is not movement.
  Moved = !(PrevCursorPos == TPoint{-1, -1}) && !(PrevCursorPos == CursorPos);
  // MouseActive looks at Moved and the edges in Input, so both must already be this frame's.
  IdleFrames = MouseActive() ? 0 : SaturatingAdd(IdleFrames, 1);
  WheelNotches = wheelAccumulated_;
  wheelAccumulated_ = 0;
}

// Takes the present state as the baseline: whatever is held now gives no Pressed edge here or in
// the next Update.
void TInputManager::Reset() {
  LockScope guard(lock_);
  if (pads_.empty()) return;
  ReadPads();
  std::memset(Keyboard.Pressed, 0, sizeof Keyboard.Pressed);
  std::memset(Keyboard.Released, 0, sizeof Keyboard.Released);
  for (TPadState& state : padStates_) state.ClearEdges();
  Input.ClearEdges();
}

void TInputManager::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  LockScope guard(lock_);
  if (message == platform::kMsgMouseActivate) {
    // The hit-test code is the signed low word, so negative codes must keep their sign.
    const int32_t hitTest = static_cast<int16_t>(static_cast<uint16_t>(lParam & 0xFFFF));
    if (hitTest == platform::kHitTestClient) swallowClick_ = true;
  } else if (message == platform::kMsgMouseWheel) {
    // Partial turns are carried over. If kWheelDelta were 120, three deltas of 50 would give 0, 0
    // and 1 notch with 30 left; division truncates toward zero, so backward turns work alike.
    wheelRemainder_ += platform::WheelDeltaOf(wParam);
    wheelAccumulated_ = SaturatingAdd(wheelAccumulated_, wheelRemainder_ / platform::kWheelDelta);
    wheelRemainder_ %= platform::kWheelDelta;
  }
}

TPoint TInputManager::GetCursorPos() const {
  const platform::PointerPosition p = platform::InputService().CursorPosition();
  return TPoint{p.x, p.y};
}

// Only movement and the primary button's edges count; merely holding the button does not.
bool TInputManager::MouseActive() const {
  return Moved || ((Input.Pressed | Input.Released) & BtnMouse1) != 0;
}

uint32_t TInputManager::ReadMouseButtons() {
  platform::Input& input = platform::InputService();
  // Returning before the swallow check keeps that flag pending until the window is in the
  // foreground.
  if (!input.IsForeground()) return 0;
  const platform::MouseButtons raw = input.ReadMouseButtons();
  if (swallowClick_) {
    // The click that activated the window is not the game's: nothing until all are up.
    if (!raw.left && !raw.right && !raw.middle) swallowClick_ = false;
    return 0;
  }
  // With swapped buttons the physical right one is primary, so BtnMouse1 follows the user's
  // setting.
  const bool swapped = input.ButtonsSwapped();
  const bool primary = swapped ? raw.right : raw.left;
  const bool secondary = swapped ? raw.left : raw.right;
  return (primary ? BtnMouse1 : 0) | (secondary ? BtnMouse2 : 0) | (raw.middle ? BtnMouse3 : 0);
}

// The manager pointer must have been a TInputManager pointer when it became void, as the cast is
// unchecked.
intptr_t ForwardInputMessage(void* manager, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (manager != nullptr) {
    static_cast<TInputManager*>(manager)->OnWindowMessage(message, wParam, lParam);
  }
  return 0;
}
