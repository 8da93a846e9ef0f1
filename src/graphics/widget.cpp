/*
 * Drives a tree of widgets from window messages or from a per-frame snapshot, and turns both into
 * the same press, release, hover and wheel handlers. Each path offers its input to the children
 * first, then lets the widget test the pointer, change its own state and report through Notify. A
 * map of live widgets, keyed by address, serves two ends: a Guard uses it to learn whether a
 * handler deleted a widget, and HitTest walks it to find widgets lying above. The button classes
 * wrap these handlers to redraw when the look changes, and the image button picks its picture from
 * the same state.
 */
#include "graphics/widget.h"

#include <algorithm>
#include <unordered_map>

#include "graphics/display_group.h"

namespace {

// Every widget with its serial number: a widget is alive while its entry holds its serial, so a
// new widget at the address of a deleted one is not taken for it.
std::unordered_map<const TWidget*, uint64_t>& AllWidgets() {
  // Built on first use, so a widget constructed during static initialization finds the map ready,
  // and the map is destroyed after that widget.
  static std::unordered_map<const TWidget*, uint64_t> widgets;
  return widgets;
}
// Starts at 1, which leaves 0 for a guard made from null.
uint64_t gNextSerial = 1;
// Wheel movement not yet turned into whole steps, shared by all widgets.
int32_t gWheelAccumulator = 0;

constexpr int32_t kWheelStep = 120;

// Both helpers sign-extend their half, because a captured pointer can lie left of or above the
// client area. An lParam of 0x0014FFFB gives x = -5 and y = 20.
int32_t LowWord(intptr_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int32_t HighWord(intptr_t v) {
  return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TWidget

TWidget::Guard::Guard(const TWidget* widget)
    : widget_(widget), serial_(widget != nullptr ? widget->serial_ : 0) {}

// Uses the pointer only as a map key and never dereferences it, so it can be asked about a deleted
// widget.
bool TWidget::Guard::Alive() const {
  if (widget_ == nullptr) return false;
  auto it = AllWidgets().find(widget_);
  return it != AllWidgets().end() && it->second == serial_;
}

TWidget::TWidget() : serial_(gNextSerial++) { AllWidgets()[this] = serial_; }

// The order matters: AttachWindow does nothing while there is a parent, so the widget must leave
// its parent before its hook can be removed. The virtual calls made here run TWidget's own
// versions, since the derived parts are already gone.
TWidget::~TWidget() {
  CountVisibleIn(nullptr);
  SetParent(nullptr);
  DetachChildren();
  AttachWindow(nullptr);
  AllWidgets().erase(this);
}

void TWidget::ResetWheel() { gWheelAccumulator = 0; }

// Climbs to the root, so hiding one widget hides its whole subtree while the descendants keep
// their own flags.
bool TWidget::IsVisible() const {
  if (Visible == 0) return false;
  return Parent == nullptr || Parent->IsVisible();
}

// Two different notions of visible are at work. The count follows the widget's own flag and moves
// only when that flag changes, so a repeated call does not count twice. The reset follows
// visibility through all parents: showing a widget under a hidden parent changes the count but
// resets nothing until the parent is shown, when the parent's ResetState reaches it.
void TWidget::SetVisible(bool visible) {
  const bool was = IsVisible();
  const uint8_t flag = Visible;
  TDisplayObject::SetVisible(visible);
  if (visibleCount_ != nullptr && flag != Visible) {
    if (Visible != 0) {
      ++*visibleCount_;
    } else {
      --*visibleCount_;
    }
  }
  if (!was && IsVisible()) ResetState();
}

void TWidget::CountVisibleIn(uint32_t* count) {
  if (count == visibleCount_) return;
  if (visibleCount_ != nullptr && Visible != 0) --*visibleCount_;
  visibleCount_ = count;
  if (visibleCount_ != nullptr && Visible != 0) ++*visibleCount_;
}

// Keeps both ends of the link in step: Parent here and the Children list of the old and new
// parent. AddChild and RemoveChild alone change only the list.
void TWidget::SetParent(TWidget* parent) {
  if (Parent == parent) return;
  if (Parent != nullptr) Parent->RemoveChild(this);
  Parent = parent;
  if (Parent != nullptr) Parent->AddChild(this);
}

bool TWidget::Contains(int32_t x, int32_t y) const {
  return IsVisible() && PtInRect(GetBounds(), TPoint{x, y});
}

// Children are tested with Contains, so a disabled or unclickable child still covers its parent.
// The second walk covers widgets of every tree, and only a strictly greater depth blocks: where
// depths 10 and 12 overlap, the one at 10 is not hit, while two unrelated widgets both at 10 can
// both be hit.
bool TWidget::HitTest(int32_t x, int32_t y) const {
  if (!Contains(x, y)) return false;
  for (const TWidget* child : Children) {
    if (child->Contains(x, y)) return false;
  }
  for (const auto& [widget, serial] : AllWidgets()) {
    if (widget != this && widget->GetDepth() > GetDepth() && widget->Contains(x, y)) return false;
  }
  return true;
}

void TWidget::Setup(TWidget* parent, TButtonReceiver* receiver, int32_t id, int32_t depth,
                    int32_t x, int32_t y, int32_t width, int32_t height) {
  SetParent(parent);
  SetReceiver(receiver);
  SetId(id);
  SetDepth(depth);
  SetSize(width, height);
  // The qualified call runs the base version, bypassing an override in a derived class.
  TDisplayObject::SetPosAligned(x, y);
}

std::vector<TWidget::Guard> TWidget::ChildGuards() const {
  std::vector<Guard> guards;
  guards.reserve(Children.size());
  for (const TWidget* child : Children) guards.emplace_back(child);
  return guards;
}

// Get must be tested before Parent is read, since it gives null for a deleted child. A child that
// an earlier handler moved to another parent is skipped too.
bool TWidget::IsStillChild(const Guard& guard) const {
  TWidget* child = guard.Get();
  return child != nullptr && child->Parent == this;
}

void TWidget::UpdateFromInput(const TWidgetInput& input) {
  if (!IsVisible()) return;
  const Guard self(this);
  for (const Guard& child : ChildGuards()) {
    if (IsStillChild(child)) child.Get()->UpdateFromInput(input);
    // Checked even when the child was skipped, because the handler that removed it may have
    // deleted this widget as well.
    if (!self.Alive()) return;
  }
  const int32_t x = input.Cursor.x;
  const int32_t y = input.Cursor.y;
  // Release is judged from Held rather than Released. A press and release within one frame
  // therefore gives OnLeftDown now and OnLeftUp on the next update, when Held is still clear.
  // Pressed holds one button at a time, so a right press is ignored while the left one is active.
  if (Pressed == 0 && (input.Pressed & kWidgetMouse1) != 0) {
    OnLeftDown(x, y);
  } else if ((Pressed == 1 || LeftDown) && (input.Held & kWidgetMouse1) == 0) {
    OnLeftUp(x, y);
  }
  if (!self.Alive()) return;
  if (Pressed == 0 && (input.Pressed & kWidgetMouse2) != 0) {
    OnRightDown(x, y);
  } else if ((Pressed == 2 || RightDown) && (input.Held & kWidgetMouse2) == 0) {
    OnRightUp(x, y);
  }
  if (!self.Alive()) return;
  if (input.Moved || ((input.Pressed | input.Released) & kWidgetMouse1) != 0 || HoverRefresh) {
    // Cleared before the handler runs, so that a ResetState made inside it can ask for another
    // refresh on the next frame.
    HoverRefresh = false;
    OnMouseMove(x, y);
    if (!self.Alive()) return;
  }
  // The snapshot carries whole steps, so the wheel accumulator is not involved here.
  if (input.WheelSteps != 0) {
    OnWheel(input.WheelSteps, x, y);
    if (!self.Alive()) return;
  }
  AfterInput();
}

intptr_t TWidget::WindowHook(void* data, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* widget = static_cast<TWidget*>(data);
  return widget->OnWindowMessage(widget->Window, message, wParam, lParam);
}

void TWidget::AttachWindow(TWidgetWindow* window) {
  // A child gets its messages from its parent's OnWindowMessage; a hook of its own would deliver
  // each one twice.
  if (Parent != nullptr) return;
  if (Window != nullptr) Window->RemoveHook(&TWidget::WindowHook, this);
  Window = window;
  if (Window != nullptr) Window->AddHook(&TWidget::WindowHook, this);
}

// Only this widget goes to the front; the children use the plain AddToGroup. Depths are not summed
// down the tree: with an offset of 100, a parent of depth 5 goes in at 105 and its child of depth
// 7 at 107, not 112.
void TWidget::AddToGroupFront(TDisplayGroup& group, int32_t depthOffset) {
  for (TWidget* child : Children) child->AddToGroup(group, depthOffset);
  group.AddChildFrontAt(depthOffset + Depth, this);
}

void TWidget::AddToGroup(TDisplayGroup& group, int32_t depthOffset) {
  group.AddChildAt(depthOffset + Depth, this);
  for (TWidget* child : Children) child->AddToGroup(group, depthOffset);
}

void TWidget::Notify(int32_t id, int32_t code, int32_t arg) {
  if (Receiver != nullptr) Receiver->OnButton(id, code, arg);
}

// The capture lets the release arrive even if the pointer has left the window by then. The state
// is set before Notify so the receiver sees the button as pressed, and nothing follows Notify
// because the receiver may delete the widget.
void TWidget::OnLeftDown(int32_t x, int32_t y) {
  if (!IsVisible() || !Enabled || !Clickable || Pressed != 0 || !HitTest(x, y)) return;
  if (Window != nullptr) Window->SetCapture();
  Pressed = 1;
  LeftDown = true;
  Notify(Id, WidgetLeftDown, 0);
}

void TWidget::OnRightDown(int32_t x, int32_t y) {
  if (!IsVisible() || !Enabled || !Clickable || Pressed != 0 || !HitTest(x, y)) return;
  if (Window != nullptr) Window->SetCapture();
  Pressed = 2;
  RightDown = true;
  Notify(Id, WidgetRightDown, 0);
}

// A release over the widget reports the click first and then the up event; a release elsewhere
// reports only the up event. During the click handler the widget still counts as pressed.
void TWidget::OnButtonUp(int32_t which, int32_t x, int32_t y) {
  bool& down = which == 1 ? LeftDown : RightDown;
  if (!IsVisible() || !(Pressed == which || down)) return;
  const Guard self(this);
  // Read before the handler runs: the receiver may delete the widget.
  const int32_t id = Id;
  if (Pressed == which && Receiver != nullptr && HitTest(x, y)) {
    Notify(id, which == 1 ? WidgetLeftClick : WidgetRightClick, 0);
    if (!self.Alive()) return;
    // Read again after the handler: if it reset the widget, for example by hiding and showing it,
    // the press is already over and no up event follows.
    bool& stillDown = which == 1 ? LeftDown : RightDown;
    if (Pressed != which && !stillDown) return;
  }
  (which == 1 ? LeftDown : RightDown) = false;
  Pressed = 0;
  if (Window != nullptr) Window->ReleaseCapture();
  Notify(Id, which == 1 ? WidgetLeftUp : WidgetRightUp, 0);
}

void TWidget::OnLeftUp(int32_t x, int32_t y) { OnButtonUp(1, x, y); }

void TWidget::OnRightUp(int32_t x, int32_t y) { OnButtonUp(2, x, y); }

// Pressed remembers which button started the press, while LeftDown and RightDown follow the
// pointer. Dragging out with the left button held gives Pressed 1 and LeftDown false, and dragging
// back sets LeftDown again. Both changes are worked out before the first Notify, since a handler
// may alter the fields.
void TWidget::OnMouseMove(int32_t x, int32_t y) {
  if (!IsVisible() || !Enabled || !Clickable) return;
  const bool hit = HitTest(x, y);
  const bool hoverChanged = Hover != hit;
  const bool wasLeftDown = LeftDown;
  Hover = hit;
  if (Pressed == 1) LeftDown = hit;
  if (Pressed == 2) RightDown = hit;
  const bool pressChanged = wasLeftDown != LeftDown;
  const Guard self(this);
  if (hoverChanged) {
    Notify(Id, WidgetHoverChanged, 0);
    if (!self.Alive()) return;
  }
  if (pressChanged) Notify(Id, WidgetPressChanged, 0);
}

void TWidget::OnWheel(int32_t, int32_t, int32_t) {}

// Sends no notifications. HoverRefresh makes the next frame or update test the pointer again, so a
// widget that appears under a resting pointer still gets its hover state.
void TWidget::ResetState() {
  Pressed = 0;
  Hover = false;
  LeftDown = false;
  RightDown = false;
  HoverRefresh = true;
  for (TWidget* child : Children) child->ResetState();
}

void TWidget::AddChild(TWidget* widget) {
  if (widget == nullptr) return;
  if (std::find(Children.begin(), Children.end(), widget) == Children.end()) {
    Children.push_back(widget);
  }
}

void TWidget::DetachChildren() {
  while (!Children.empty()) {
    TWidget* child = Children.front();
    // SetParent takes the child out of this list through RemoveChild, which is why the loop reads
    // the front anew each time instead of iterating.
    child->SetParent(nullptr);
    // A child whose parent was not this widget would stay listed: take it out all the same.
    if (!Children.empty() && Children.front() == child) Children.erase(Children.begin());
  }
}

void TWidget::RemoveChild(TWidget* widget) {
  auto it = std::find(Children.begin(), Children.end(), widget);
  if (it != Children.end()) Children.erase(it);
}

intptr_t TWidget::OnWindowMessage(TWidgetWindow* window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
  if (!IsVisible()) return 0;
  const Guard self(this);
  for (const Guard& child : ChildGuards()) {
    if (IsStillChild(child)) child.Get()->OnWindowMessage(window, message, wParam, lParam);
    if (!self.Alive()) return 0;
  }
  const int32_t x = LowWord(lParam);
  const int32_t y = HighWord(lParam);
  switch (message) {
    case kWidgetMsgMouseMove: OnMouseMove(x, y); break;
    // Windows sends the double-click message in place of the second button-down, so without this
    // case the second press of a quick pair would be lost.
    case kWidgetMsgLeftDown:
    case kWidgetMsgLeftDouble: OnLeftDown(x, y); break;
    case kWidgetMsgLeftUp: OnLeftUp(x, y); break;
    case kWidgetMsgRightDown:
    case kWidgetMsgRightDouble: OnRightDown(x, y); break;
    case kWidgetMsgRightUp: OnRightUp(x, y); break;
    case kWidgetMsgWheel: {
      gWheelAccumulator += HighWord(static_cast<intptr_t>(wParam));
      if (gWheelAccumulator >= kWheelStep || gWheelAccumulator <= -kWheelStep) {
        // Division truncates toward zero and the remainder keeps its sign: 150 gives 1 step and
        // leaves 30, while -150 gives -1 step and leaves -30. Small movements thus add up instead
        // of being dropped.
        const int32_t steps = gWheelAccumulator / kWheelStep;
        gWheelAccumulator %= kWheelStep;
        OnWheel(steps, x, y);
      }
      break;
    }
    case kWidgetMsgFrame:
      if (HoverRefresh) {
        HoverRefresh = false;
        if (window != nullptr) {
          const TPoint p = window->GetCursorPos();
          OnMouseMove(p.x, p.y);
          if (!self.Alive()) return 0;
        }
      }
      AfterInput();
      break;
    default: break;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// TButton

void TButton::SetChecked(bool on) {
  if (Checked == on) return;
  Checked = on;
  Invalidate();
}

// Redraws only if the base handler changed LeftDown. The guard is needed because that handler may
// call the receiver, which can delete this button before the comparison.
void TButton::OnLeftDown(int32_t x, int32_t y) {
  const bool was = LeftDown;
  const Guard self(this);
  TWidget::OnLeftDown(x, y);
  if (self.Alive() && was != LeftDown) Invalidate();
}

void TButton::OnLeftUp(int32_t x, int32_t y) {
  const bool was = LeftDown;
  const Guard self(this);
  TWidget::OnLeftUp(x, y);
  if (self.Alive() && was != LeftDown) Invalidate();
}

void TButton::OnMouseMove(int32_t x, int32_t y) {
  const bool hover = Hover;
  const bool down = LeftDown;
  const Guard self(this);
  TWidget::OnMouseMove(x, y);
  if (self.Alive() && (hover != Hover || down != LeftDown)) Invalidate();
}

// Redraws after every report, whatever its code and even without a receiver.
void TButton::Notify(int32_t id, int32_t code, int32_t arg) {
  const Guard self(this);
  TWidget::Notify(id, code, arg);
  if (self.Alive()) Invalidate();
}

// ---------------------------------------------------------------------------------------------
// TImageButton

void TImageButton::Invalidate() {
  TRect area = HitRect;
  // In hit mode 1 the images are placed at the button's position by Draw, so their area is shifted
  // likewise: with X = 100, a HitRect from 0 to 50 becomes 100 to 150.
  if (HitMode == 1) OffsetRect(&area, X, Y);
  const TRect bounds = GetBounds();
  TRect all = area;
  if (IsRectEmpty(area)) {
    all = bounds;
  } else if (!IsRectEmpty(bounds)) {
    UnionRect(&all, area, bounds);
  }
  if (!IsRectEmpty(all) && gScreenLink != nullptr) gScreenLink->AddDirtyRect(all);
}

void TImageButton::SetVisible(bool visible) {
  TWidget::SetVisible(visible);
  for (TDisplayObject* image : Images) {
    if (image != nullptr) image->SetVisible(visible);
  }
}

// Slots 0 to 3 are the unchecked set and 4 to 7 the checked one. Disabled wins over pressed, and
// pressed over hover. A checked, enabled button held down takes slot 5, or slot 4 if slot 5 is
// null; it never falls back to the unchecked set.
TDisplayObject* TImageButton::CurrentImage() const {
  const size_t set = Checked ? 4 : 0;
  TDisplayObject* choice = nullptr;
  if (Enabled) {
    if (LeftDown) {
      choice = Images[set + 1];
    } else if (Hover) {
      choice = Images[set + 3];
    }
  } else {
    choice = Images[set + 2];
  }
  if (choice == nullptr) choice = Images[set];
  return choice;
}

void TImageButton::Draw(TArgbImage& target) {
  if (!IsVisible()) return;
  TDisplayObject* image = CurrentImage();
  if (image == nullptr) return;
  if (HitMode == 1) image->SetPos(X, Y);
  image->Draw(target);
}

// Rebuilds HitRect as the union over both sets, so Invalidate covers the old and the new picture
// when the state changes. Images spanning (0,0)-(40,20) and (10,5)-(60,30) give (0,0)-(60,30).
// Null images and empty bounds add nothing.
void TImageButton::ImagesChanged() {
  HitRect = TRect{};
  for (TDisplayObject* image : Images) {
    if (image == nullptr) continue;
    image->SetVisible(Visible != 0);
    const TRect bounds = image->GetBounds();
    if (IsRectEmpty(HitRect)) {
      HitRect = bounds;
    } else if (!IsRectEmpty(bounds)) {
      TRect u;
      UnionRect(&u, HitRect, bounds);
      HitRect = u;
    }
  }
}

void TImageButton::SetImages(TDisplayObject* normal, TDisplayObject* pressed,
                             TDisplayObject* disabled) {
  SetImages4(normal, pressed, disabled, normal);
}

void TImageButton::SetImages4(TDisplayObject* normal, TDisplayObject* pressed,
                              TDisplayObject* disabled, TDisplayObject* hover) {
  Images[0] = normal;
  Images[1] = pressed;
  Images[2] = disabled;
  Images[3] = hover;
  ImagesChanged();
}

void TImageButton::SetCheckedImages(TDisplayObject* normal, TDisplayObject* pressed,
                                    TDisplayObject* disabled) {
  SetCheckedImages4(normal, pressed, disabled, normal);
}

void TImageButton::SetCheckedImages4(TDisplayObject* normal, TDisplayObject* pressed,
                                     TDisplayObject* disabled, TDisplayObject* hover) {
  Images[4] = normal;
  Images[5] = pressed;
  Images[6] = disabled;
  Images[7] = hover;
  ImagesChanged();
}

// Fills only the unchecked set. A button that will be checked also needs SetCheckedImages, or it
// draws nothing while checked.
void TImageButton::SetupWithImages(TWidget* parent, TButtonReceiver* receiver, int32_t id,
                                   int32_t depth, int32_t x, int32_t y, int32_t width,
                                   int32_t height, TDisplayObject* normal,
                                   TDisplayObject* pressed, TDisplayObject* disabled) {
  Setup(parent, receiver, id, depth, x, y, width, height);
  SetImages(normal, pressed, disabled);
}

void TImageButton::SetupWithImages4(TWidget* parent, TButtonReceiver* receiver, int32_t id,
                                    int32_t depth, int32_t x, int32_t y, int32_t width,
                                    int32_t height, TDisplayObject* normal,
                                    TDisplayObject* pressed, TDisplayObject* disabled,
                                    TDisplayObject* hover) {
  Setup(parent, receiver, id, depth, x, y, width, height);
  SetImages4(normal, pressed, disabled, hover);
}
