// Widgets: display objects that react to the mouse. A widget tracks press, release, click, hover
// and wheel, and reports each event to its receiver (TButtonReceiver). Widgets form trees; only
// a top-level widget attaches to the window as a message hook, and every message goes to the
// children first. A widget can also be driven from the per-frame input snapshot instead
// (UpdateFromInput).
//
// A receiver may delete, add or re-order widgets (the one reporting, its parent, its children)
// from inside its handler: nothing is touched after a handler returns unless it is still alive,
// and children are walked over a copy taken before the first handler runs.
//
// TButton adds a checked state and redraws itself when its look changes; TImageButton draws one
// of eight state images; TVoiceButton is an image button that also carries a voice file name and
// four animation-script sprites for its states.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/anim_script_sprite.h"
#include "graphics/display_object.h"

class TDisplayGroup;

enum WidgetEvent : int32_t {
  WidgetLeftClick = 0,
  WidgetRightClick = 1,
  WidgetLeftDown = 2,
  WidgetRightDown = 3,
  WidgetLeftUp = 4,
  WidgetRightUp = 5,
  WidgetHoverChanged = 10,
  WidgetPressChanged = 11,
};

// The window messages widgets handle.
inline constexpr uint32_t kWidgetMsgMouseMove = 512;
inline constexpr uint32_t kWidgetMsgLeftDown = 513;
inline constexpr uint32_t kWidgetMsgLeftUp = 514;
inline constexpr uint32_t kWidgetMsgLeftDouble = 515;
inline constexpr uint32_t kWidgetMsgRightDown = 516;
inline constexpr uint32_t kWidgetMsgRightUp = 517;
inline constexpr uint32_t kWidgetMsgRightDouble = 518;
inline constexpr uint32_t kWidgetMsgWheel = 522;
inline constexpr uint32_t kWidgetMsgFrame = 0x466;  // once per frame after the idle step

// The mouse bits of the input words (the input manager's BtnMouse1 and BtnMouse2).
inline constexpr uint32_t kWidgetMouse1 = 0x10000000;
inline constexpr uint32_t kWidgetMouse2 = 0x20000000;

class TButtonReceiver {
 public:
  virtual void OnButton(int32_t id, int32_t code, int32_t arg) = 0;

  virtual ~TButtonReceiver() = default;
};

// The window as widgets see it: their message hook, the mouse capture and the pointer.
class TWidgetWindow {
 public:
  using Hook = intptr_t (*)(void* data, uint32_t message, uintptr_t wParam, intptr_t lParam);
  virtual void AddHook(Hook hook, void* data) = 0;
  virtual void RemoveHook(Hook hook, void* data) = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  // The pointer in client coordinates.
  virtual TPoint GetCursorPos() const = 0;

  virtual ~TWidgetWindow() = default;
};

// One frame of input as the input manager samples it.
struct TWidgetInput {
  TPoint Cursor{-1, -1};
  uint32_t Held = 0;
  uint32_t Pressed = 0;
  uint32_t Released = 0;
  bool Moved = false;
  int32_t WheelSteps = 0;
};

class TWidget : public TDisplayObject {
 public:
  TWidget();
  TWidget(const TWidget&) = delete;
  TWidget& operator=(const TWidget&) = delete;
  // Leaves the parent, detaches the children (they become top-level), removes the window hook
  // and leaves the set of all widgets.
  ~TWidget() override;

  bool IsVisible() const override;
  TSize GetSize() const override { return TSize{Width, Height}; }
  void SetSize(int32_t w, int32_t h) override {
    Width = w;
    Height = h;
  }
  // Becoming visible resets the press and hover state.
  void SetVisible(bool visible) override;
  // The widget's own Visible flag (a parent's is not looked at).
  bool GetVisibleFlag() const { return Visible != 0; }
  // Counts the widget in *count while its own Visible flag is set (null: in no count): the
  // widget is added to the new count and taken from the old one now, SetVisible keeps the count
  // as the flag changes, and the destructor takes the widget out. The count must outlive the
  // widget or be replaced first.
  void CountVisibleIn(uint32_t* count);
  void Draw(TArgbImage&) override {}
  DisplayKind GetKind() const override { return KindWidget; }

  TWidget* GetParent() const { return Parent; }
  TButtonReceiver* GetReceiver() const { return Receiver; }
  int32_t GetId() const { return Id; }
  const std::string& GetName() const { return Name; }
  bool IsEnabled() const { return Enabled; }
  bool IsClickable() const { return Clickable; }
  bool IsHover() const { return Hover; }
  bool IsPressed() const { return Pressed != 0; }
  bool IsLeftDown() const { return LeftDown; }
  bool IsRightDown() const { return RightDown; }
  const std::vector<TWidget*>& GetChildren() const { return Children; }

  virtual void SetParent(TWidget* parent);
  virtual void SetReceiver(TButtonReceiver* receiver) { Receiver = receiver; }
  virtual void SetId(int32_t id) { Id = id; }
  virtual void SetName(const std::string& name) { Name = name; }
  virtual void SetEnabled(bool on) { Enabled = on; }
  virtual void SetClickable(bool on) { Clickable = on; }
  // Visible, inside the bounds, on no child, and on no widget of greater depth.
  virtual bool HitTest(int32_t x, int32_t y) const;
  virtual bool Contains(int32_t x, int32_t y) const;
  virtual void Setup(TWidget* parent, TButtonReceiver* receiver, int32_t id, int32_t depth,
                     int32_t x, int32_t y, int32_t width, int32_t height);
  virtual void UpdateFromInput(const TWidgetInput& input);
  TWidgetWindow* GetWindow() const { return Window; }
  // Top-level widgets only.
  virtual void AttachWindow(TWidgetWindow* window);
  // The children (each into its list), then the widget itself.
  virtual void AddToGroupFront(TDisplayGroup& group, int32_t depthOffset);
  virtual void AddToGroup(TDisplayGroup& group, int32_t depthOffset);
  virtual void Notify(int32_t id, int32_t code, int32_t arg);
  virtual void OnLeftDown(int32_t x, int32_t y);
  virtual void OnLeftUp(int32_t x, int32_t y);
  virtual void OnRightDown(int32_t x, int32_t y);
  virtual void OnRightUp(int32_t x, int32_t y);
  virtual void OnMouseMove(int32_t x, int32_t y);
  virtual void OnWheel(int32_t steps, int32_t x, int32_t y);
  virtual void AfterInput() {}
  virtual void ResetState();
  virtual void AddChild(TWidget* widget);
  virtual void DetachChildren();
  virtual void RemoveChild(TWidget* widget);
  virtual intptr_t OnWindowMessage(TWidgetWindow* window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);

  // Whether the widget still exists; a handler may have deleted it.
  class Guard {
   public:
    explicit Guard(const TWidget* widget);
    bool Alive() const;
    TWidget* Get() const { return Alive() ? const_cast<TWidget*>(widget_) : nullptr; }

   private:
    const TWidget* widget_;
    uint64_t serial_;
  };

  // The shared wheel accumulator (reset by tests).
  static void ResetWheel();

 protected:
  // The children as they are now, for a walk that handlers may change.
  std::vector<Guard> ChildGuards() const;
  // A still-alive child that is still a child of this widget.
  bool IsStillChild(const Guard& guard) const;

  TWidget* Parent = nullptr;
  std::vector<TWidget*> Children;  // not owned, in the order added
  TWidgetWindow* Window = nullptr;
  TButtonReceiver* Receiver = nullptr;
  int32_t Id = 0;
  std::string Name;
  int32_t Width = 0;
  int32_t Height = 0;
  bool Enabled = true;
  bool Clickable = true;
  bool HoverRefresh = true;
  int32_t Pressed = 0;  // 0 none, 1 left, 2 right
  bool Hover = false;
  bool LeftDown = false;
  bool RightDown = false;
  // Written only by SetVisible, which keeps the visible count (CountVisibleIn).
  using TDisplayObject::Visible;

 private:
  uint32_t* visibleCount_ = nullptr;
  static intptr_t WindowHook(void* data, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The release of either button; `which` 1 left, 2 right.
  void OnButtonUp(int32_t which, int32_t x, int32_t y);
  uint64_t serial_;
};

class TButton : public TWidget {
 public:
  bool IsChecked() const { return Checked; }
  virtual void SetChecked(bool on);
  void OnLeftDown(int32_t x, int32_t y) override;
  void OnLeftUp(int32_t x, int32_t y) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void Notify(int32_t id, int32_t code, int32_t arg) override;

 protected:
  bool Checked = false;
};

class TImageButton : public TButton {
 public:
  enum State { Normal = 0, PressedImage = 1, Disabled = 2, HoverImage = 3 };

  // The state images' area (moved by the button's position in hit mode 1) with the button's
  // bounds, to the screen.
  void Invalidate() override;
  // As the widget's, then the same on the eight images.
  void SetVisible(bool visible) override;
  void Draw(TArgbImage& target) override;
  virtual void SetHitMode(int32_t mode) { HitMode = mode; }
  int32_t GetHitMode() const { return HitMode; }
  // Hover = Normal.
  virtual void SetImages(TDisplayObject* normal, TDisplayObject* pressed, TDisplayObject* disabled);
  virtual void SetImages4(TDisplayObject* normal, TDisplayObject* pressed,
                          TDisplayObject* disabled, TDisplayObject* hover);
  virtual void SetCheckedImages(TDisplayObject* normal, TDisplayObject* pressed,
                                TDisplayObject* disabled);
  virtual void SetCheckedImages4(TDisplayObject* normal, TDisplayObject* pressed,
                                 TDisplayObject* disabled, TDisplayObject* hover);
  virtual void SetupWithImages(TWidget* parent, TButtonReceiver* receiver, int32_t id,
                               int32_t depth, int32_t x, int32_t y, int32_t width, int32_t height,
                               TDisplayObject* normal, TDisplayObject* pressed,
                               TDisplayObject* disabled);
  virtual void SetupWithImages4(TWidget* parent, TButtonReceiver* receiver, int32_t id,
                                int32_t depth, int32_t x, int32_t y, int32_t width,
                                int32_t height, TDisplayObject* normal, TDisplayObject* pressed,
                                TDisplayObject* disabled, TDisplayObject* hover);
  // The image Draw would show now; null when none.
  TDisplayObject* CurrentImage() const;
  TRect GetHitRect() const { return HitRect; }

 protected:
  void ImagesChanged();

  int32_t HitMode = 0;
  TRect HitRect{};
  // Normal, Pressed, Disabled, Hover, then the checked set.
  std::array<TDisplayObject*, 8> Images{};
};

class TVoiceButton : public TImageButton {
 public:
  std::string VoiceName;
  // The state sprites the owner loads and installs as images.
  std::array<AnisObjEx, 4> Sprites;
};
