// Widgets and buttons: the event sequences of press, move and release, hit testing by depth and
// visibility, the wheel accumulator, the image button's choice of state image, and handlers that
// delete, add or re-order widgets while an event is delivered.
#include "graphics/widget.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "anim_test_support.h"
#include "graphics/sprite.h"

namespace {

// What the receiver saw, as "id:code".
class Recorder : public TButtonReceiver {
 public:
  // Logs first and runs onEvent last, so the event is already in the list when a handler deletes
  // the widget that sent it. The tests that compare events.back() or the whole list after a
  // deletion rely on this order.
  void OnButton(int32_t id, int32_t code, int32_t arg) override {
    events.push_back(std::to_string(id) + ":" + Name(code));
    EXPECT_EQ(arg, 0);
    if (onEvent) onEvent(id, code);
  }
  static std::string Name(int32_t code) {
    switch (code) {
      case WidgetLeftClick: return "click";
      case WidgetRightClick: return "rclick";
      case WidgetLeftDown: return "down";
      case WidgetRightDown: return "rdown";
      case WidgetLeftUp: return "up";
      case WidgetRightUp: return "rup";
      case WidgetHoverChanged: return "hover";
      case WidgetPressChanged: return "press";
      default: return std::to_string(code);
    }
  }
  std::vector<std::string> events;
  std::function<void(int32_t, int32_t)> onEvent;
};

class FakeWindow : public TWidgetWindow {
 public:
  void AddHook(Hook hook, void* data) override { hooks.push_back({hook, data}); }
  void RemoveHook(Hook hook, void* data) override {
    // Matches on function and data together, since several widgets can register the same function
    // and only data tells them apart.
    std::erase_if(hooks, [&](const auto& h) { return h.first == hook && h.second == data; });
  }
  void SetCapture() override { ++captures; }
  // The counter is captures taken minus captures released, so a test that ends at 0 has shown that
  // the two balance.
  void ReleaseCapture() override { --captures; }
  TPoint GetCursorPos() const override { return cursor; }

  // Sends a message to every hook, as the window does.
  void Send(uint32_t message, int32_t x, int32_t y, uintptr_t wParam = 0) {
    // Packs the point as a mouse message does, y in the high 16 bits and x in the low: (15, 15)
    // becomes 0x000F000F. The masks stop a negative x from spilling into y.
    const auto lParam = static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                              static_cast<uint32_t>(x & 0xFFFF));
    // A handler may delete a widget, which takes its hook out of the vector in the middle of the
    // loop and would invalidate the iterators. With the copy, a hook added by a handler also waits
    // for the next Send.
    const auto copy = hooks;
    for (const auto& [hook, data] : copy) hook(data, message, wParam, lParam);
  }

  std::vector<std::pair<Hook, void*>> hooks;
  int32_t captures = 0;
  TPoint cursor{};
};

class WidgetTest : public ::testing::Test {
 protected:
  // The wheel remainder is shared by all widgets, so a part turn left by one test would shift the
  // step counts of the next.
  WidgetTest() { TWidget::ResetWheel(); }

  // A top-level widget at (10, 10), 20 x 20, attached to the window.
  std::unique_ptr<TButton> MakeButton(int32_t id, int32_t depth = 0, TWidget* parent = nullptr,
                                      int32_t x = 10, int32_t y = 10) {
    auto button = std::make_unique<TButton>();
    button->Setup(parent, &receiver_, id, depth, x, y, 20, 20);
    // Only a top-level widget hooks the window. A child gets its messages through its parent.
    if (parent == nullptr) button->AttachWindow(&window_);
    return button;
  }

  anim_test::DirtyRecorder dirty_;
  // Fixture members outlive the locals of a test body, so a button destroyed at the end of a test
  // can still reach its window and receiver.
  FakeWindow window_;
  Recorder receiver_;
};

using Events = std::vector<std::string>;

TEST_F(WidgetTest, PressMoveAndReleaseSequences) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, TPoint>> messages;
    Events events;
  };
  // The button spans 10 to 30 on both axes, so (15, 15) and (12, 12) are on it while (50, 50) and
  // (5, 5) are off. A click comes before its up and needs the release to be on the button. In "off
  // and released" no move came before the press, so hover was never set and leaving reports only
  // the press change.
  const Case cases[] = {
      {"click",
       {{kWidgetMsgMouseMove, {15, 15}}, {kWidgetMsgLeftDown, {15, 15}}, {kWidgetMsgLeftUp, {15, 15}}},
       {"1:hover", "1:down", "1:click", "1:up"}},
      {"off and released",
       {{kWidgetMsgLeftDown, {15, 15}}, {kWidgetMsgMouseMove, {50, 50}}, {kWidgetMsgLeftUp, {50, 50}}},
       {"1:down", "1:press", "1:up"}},
      {"off and back on",
       {{kWidgetMsgMouseMove, {15, 15}},
        {kWidgetMsgLeftDown, {15, 15}},
        {kWidgetMsgMouseMove, {50, 50}},
        {kWidgetMsgMouseMove, {12, 12}},
        {kWidgetMsgLeftUp, {12, 12}}},
       {"1:hover", "1:down", "1:hover", "1:press", "1:hover", "1:press", "1:click", "1:up"}},
      {"right button",
       {{kWidgetMsgRightDown, {15, 15}}, {kWidgetMsgRightUp, {15, 15}}},
       {"1:rdown", "1:rclick", "1:rup"}},
      // The double-click message is a second press: the first release cleared Pressed.
      {"double click",
       {{kWidgetMsgLeftDown, {15, 15}},
        {kWidgetMsgLeftUp, {15, 15}},
        {kWidgetMsgLeftDouble, {15, 15}},
        {kWidgetMsgLeftUp, {15, 15}}},
       {"1:down", "1:click", "1:up", "1:down", "1:click", "1:up"}},
      {"press outside", {{kWidgetMsgLeftDown, {5, 5}}, {kWidgetMsgLeftUp, {15, 15}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new button for each case starts without hover or press. The previous one went at the end
    // of its iteration and took its hook with it.
    auto button = MakeButton(1);
    receiver_.events.clear();
    for (const auto& [message, p] : c.messages) window_.Send(message, p.x, p.y);
    EXPECT_EQ(receiver_.events, c.events);
    EXPECT_EQ(window_.captures, 0);
  }
}

// Both buttons cover the same area and each has its own hook, so both see every message and the
// lower one must hold back by itself.
TEST_F(WidgetTest, DepthDecidesWhichWidgetReacts) {
  auto low = MakeButton(1, 0);
  auto high = MakeButton(2, 5);
  window_.Send(kWidgetMsgLeftDown, 15, 15);
  window_.Send(kWidgetMsgLeftUp, 15, 15);
  EXPECT_EQ(receiver_.events, (Events{"2:down", "2:click", "2:up"}));

  // Equal depths: both react.
  receiver_.events.clear();
  high->SetDepth(0);
  window_.Send(kWidgetMsgLeftDown, 15, 15);
  EXPECT_EQ(receiver_.events.size(), 2u);

  // A hidden widget covers nothing.
  high->SetDepth(5);
  high->SetVisible(false);
  // The press at equal depths was never released. Without the reset, low could still count as
  // pressed and not report the next down.
  low->ResetState();
  receiver_.events.clear();
  window_.Send(kWidgetMsgLeftDown, 15, 15);
  EXPECT_EQ(receiver_.events, (Events{"1:down"}));
}

TEST_F(WidgetTest, ChildrenGetMessagesFirstAndHideWithTheirParent) {
  auto parent = MakeButton(1);
  // The parent now spans 10 to 110 and the child 20 to 40, so (25, 25) lies on both.
  parent->SetSize(100, 100);
  auto child = MakeButton(2, 0, parent.get(), 20, 20);
  EXPECT_EQ(child->GetParent(), parent.get());
  window_.Send(kWidgetMsgLeftDown, 25, 25);
  // The parent does not take a press on its child.
  EXPECT_EQ(receiver_.events, (Events{"2:down"}));
  window_.Send(kWidgetMsgLeftUp, 25, 25);
  parent->SetVisible(false);
  // The child's own flag was not touched: IsVisible also takes the parent into account, and
  // HitTest follows it.
  EXPECT_FALSE(child->IsVisible());
  EXPECT_FALSE(child->HitTest(25, 25));
  // Becoming visible again resets a stale press.
  parent->SetVisible(true);
  EXPECT_FALSE(child->IsPressed());
}

TEST_F(WidgetTest, DisabledWidgetsTakeNoPressButFinishOne) {
  auto button = MakeButton(1);
  button->SetEnabled(false);
  window_.Send(kWidgetMsgLeftDown, 15, 15);
  EXPECT_TRUE(receiver_.events.empty());
  button->SetEnabled(true);
  window_.Send(kWidgetMsgLeftDown, 15, 15);
  // Disabling between down and up does not cancel the press. The release still gives click and up,
  // so a receiver that saw the down also sees its end.
  button->SetEnabled(false);
  window_.Send(kWidgetMsgLeftUp, 15, 15);
  EXPECT_EQ(receiver_.events, (Events{"1:down", "1:click", "1:up"}));
}

class WheelWidget : public TWidget {
 public:
  void OnWheel(int32_t steps, int32_t, int32_t) override { wheel.push_back(steps); }
  std::vector<int32_t> wheel;
};

TEST_F(WidgetTest, WheelTurnsAccumulateToWholeSteps) {
  WheelWidget widget;
  widget.Setup(nullptr, &receiver_, 1, 0, 0, 0, 10, 10);
  widget.AttachWindow(&window_);
  auto wheel = [&](int16_t delta) {
    // The signed turn travels in the high word of wParam. The cast through uint16_t keeps a
    // negative value to 16 bits: -130 becomes 0xFF7E before the shift, with no sign bits above it.
    window_.Send(kWidgetMsgWheel, 1, 1, static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16);
  };
  // A step is 120 units, so 240 gives 2 at once. The first 60 below gives no call and is kept, and
  // the second completes one step. Then -130 gives -1: the part beyond the whole step is not
  // rounded up to a second one.
  wheel(240);
  EXPECT_EQ(widget.wheel, std::vector<int32_t>{2});
  wheel(60);
  wheel(60);
  EXPECT_EQ(widget.wheel, (std::vector<int32_t>{2, 1}));
  wheel(-130);
  EXPECT_EQ(widget.wheel, (std::vector<int32_t>{2, 1, -1}));
}

TEST_F(WidgetTest, TheFrameMessageRefreshesHoverAtTheCursor) {
  auto button = MakeButton(1);
  // The frame message carries (0, 0), which is off the button, so hover can come only from the
  // window's cursor position.
  window_.cursor = TPoint{15, 15};
  window_.Send(kWidgetMsgFrame, 0, 0);
  EXPECT_TRUE(button->IsHover());
  EXPECT_EQ(receiver_.events, (Events{"1:hover"}));
  // Only once: the refresh flag is used up.
  window_.cursor = TPoint{90, 90};
  window_.Send(kWidgetMsgFrame, 0, 0);
  EXPECT_TRUE(button->IsHover());
}

TEST_F(WidgetTest, DrivenFromTheInputSnapshot) {
  auto button = MakeButton(1);
  // Detached from the window, the button has no hook and reacts to UpdateFromInput alone. The
  // events must equal those of the "click" case above.
  button->AttachWindow(nullptr);
  TWidgetInput input;
  input.Cursor = TPoint{15, 15};
  input.Moved = true;
  button->UpdateFromInput(input);
  input.Moved = false;
  // Pressed and Released hold the buttons that changed in this update, Held those that are down. A
  // press therefore sets Pressed and Held together, and Pressed is cleared for the next update.
  input.Pressed = input.Held = kWidgetMouse1;
  button->UpdateFromInput(input);
  input.Pressed = 0;
  button->UpdateFromInput(input);  // held: nothing new
  input.Held = 0;
  input.Released = kWidgetMouse1;
  button->UpdateFromInput(input);
  EXPECT_EQ(receiver_.events, (Events{"1:hover", "1:down", "1:click", "1:up"}));
}

// ---- handlers that change the widgets ----

TEST_F(WidgetTest, AReceiverMayDeleteTheWidgetFromItsHandler) {
  for (int32_t code : {WidgetLeftDown, WidgetLeftClick, WidgetLeftUp, WidgetHoverChanged}) {
    SCOPED_TRACE(Recorder::Name(code));
    // The handler owns the deletion, so the button is held by a raw pointer. Each round deletes it
    // at a different event of the same sequence.
    TButton* button = MakeButton(7).release();
    receiver_.events.clear();
    receiver_.onEvent = [&](int32_t, int32_t c) {
      if (c == code && button != nullptr) {
        delete button;
        button = nullptr;
      }
    };
    window_.Send(kWidgetMsgMouseMove, 15, 15);
    window_.Send(kWidgetMsgLeftDown, 15, 15);
    window_.Send(kWidgetMsgMouseMove, 16, 16);
    window_.Send(kWidgetMsgLeftUp, 16, 16);
    EXPECT_EQ(button, nullptr);
    // The destructor removed the hook, so the messages sent after the deletion reached nothing.
    EXPECT_TRUE(window_.hooks.empty());
    // Nothing may follow the event that deleted the button. With WidgetLeftDown the list ends at
    // "7:down", without click or up.
    EXPECT_EQ(receiver_.events.back(), "7:" + Recorder::Name(code));
    receiver_.onEvent = nullptr;
  }
}

TEST_F(WidgetTest, HandlersMayDeleteOrReorderSiblingsAndParents) {
  // A parent with three children; the first child's handler deletes the second child, moves the
  // third to another parent and finally deletes the parent itself. The walk over the children
  // must touch none of them afterwards.
  auto* parent = MakeButton(1).release();
  parent->SetSize(200, 200);
  parent->SetPos(0, 0);
  auto* first = MakeButton(2, 0, parent, 10, 10).release();
  auto* second = MakeButton(3, 0, parent, 10, 10).release();
  auto third = MakeButton(4, 0, parent, 10, 10);
  // Declared after third and so destroyed before it: third outlives this parent too and depends on
  // being let go by it.
  TButton other;
  receiver_.onEvent = [&](int32_t id, int32_t code) {
    if (id == 2 && code == WidgetLeftDown) {
      delete second;
      second = nullptr;
      third->SetParent(&other);
      delete parent;
      parent = nullptr;
    }
  };
  window_.Send(kWidgetMsgLeftDown, 15, 15);
  // The second and third child and the parent all cover (15, 15) as well, yet none of them reports
  // once the first child's handler has run.
  EXPECT_EQ(receiver_.events, (Events{"2:down"}));
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(first->GetParent(), nullptr);  // the deleted parent let its children go
  EXPECT_EQ(third->GetParent(), &other);
  receiver_.onEvent = nullptr;
  delete first;
}

TEST_F(WidgetTest, AWidgetAddedByAHandlerWaitsForTheNextMessage) {
  auto parent = MakeButton(1);
  parent->SetSize(200, 200);
  parent->SetPos(0, 0);
  auto child = MakeButton(2, 0, parent.get(), 10, 10);
  std::unique_ptr<TButton> added;
  receiver_.onEvent = [&](int32_t id, int32_t code) {
    // The first child's hover changes twice in this test, on and then off. The check on added
    // keeps the second change from replacing the new widget.
    if (id == 2 && code == WidgetHoverChanged && !added) added = MakeButton(3, 0, parent.get(), 100, 100);
  };
  window_.Send(kWidgetMsgMouseMove, 15, 15);
  EXPECT_EQ(receiver_.events, (Events{"2:hover"}));
  receiver_.onEvent = nullptr;
  window_.Send(kWidgetMsgMouseMove, 105, 105);
  // The second move leaves the first child, which gives its second hover event, and enters the
  // added one.
  EXPECT_EQ(receiver_.events, (Events{"2:hover", "2:hover", "3:hover"}));
}

// ---- image buttons ----

TEST_F(WidgetTest, ImageButtonsShowTheImageOfTheirState) {
  SprObjEx normal, pressed, disabled, hover, checkedNormal;
  for (SprObjEx* s : {&normal, &pressed, &disabled, &hover, &checkedNormal}) s->SetPos(10, 10);
  // Declared after the sprites, so the button is destroyed while the images it points to still
  // exist.
  TImageButton button;
  button.SetupWithImages4(nullptr, &receiver_, 1, 0, 10, 10, 20, 20, &normal, nullptr, &disabled,
                          &hover);
  button.SetCheckedImages(&checkedNormal, &pressed, nullptr);
  button.AttachWindow(&window_);
  EXPECT_EQ(button.CurrentImage(), &normal);
  window_.Send(kWidgetMsgMouseMove, 15, 15);
  EXPECT_EQ(button.CurrentImage(), &hover);
  window_.Send(kWidgetMsgLeftDown, 15, 15);
  // No pressed image in the unchecked set: the normal one.
  EXPECT_EQ(button.CurrentImage(), &normal);
  button.SetChecked(true);
  // The button is still held down, so the change of set shows at once, with no new message.
  EXPECT_EQ(button.CurrentImage(), &pressed);
  window_.Send(kWidgetMsgLeftUp, 15, 15);
  EXPECT_EQ(button.CurrentImage(), &checkedNormal);  // its hover image is its normal one
  button.SetChecked(false);
  button.SetEnabled(false);
  // The last message left the cursor on the button, yet the disabled image wins over the hover
  // image.
  EXPECT_EQ(button.CurrentImage(), &disabled);
  // Hiding the button hides its images too.
  button.SetVisible(false);
  EXPECT_FALSE(normal.IsVisible());
  EXPECT_FALSE(hover.IsVisible());
}

TEST_F(WidgetTest, ImageButtonsReportTheirImagesArea) {
  SprObjEx normal;
  TArgbImage image;
  image.CreateFilled(30, 10, 0xFFFFFFFFu);
  normal.SetImage(&image);
  normal.SetPos(100, 100);
  TImageButton button;
  button.SetupWithImages(nullptr, &receiver_, 1, 0, 100, 100, 20, 20, &normal, nullptr, nullptr);
  // The hit area takes the size of the 30 x 10 image, not the 20 x 20 given at setup.
  EXPECT_EQ(button.GetHitRect(), MakeRect(100, 100, 130, 110));
  dirty_.rects.clear();
  button.Invalidate();
  ASSERT_EQ(dirty_.rects.size(), 1u);
  // The redrawn area is the union of both: 30 wide from the image and 20 high from the widget.
  EXPECT_EQ(dirty_.rects[0], MakeRect(100, 100, 130, 120));
}

// Widgets shown and hidden at random (directly, through a parent's visibility, by the image
// button's own override), moved between counts, destroyed and made anew: each count always holds
// how many of its widgets have their own Visible flag set.
TEST_F(WidgetTest, AVisibleCountNeverGoesStale) {
  // The fixed seed repeats the same sequence on each run, so a failing step number can be
  // reproduced.
  std::mt19937 random(17);
  auto pick = [&](uint32_t n) { return static_cast<size_t>(random() % n); };
  // Declared before entries, so the counts still exist when the remaining widgets are destroyed at
  // the end.
  std::array<uint32_t, 2> counts{};
  struct Entry {
    std::unique_ptr<TWidget> widget;
    int32_t count = -1;  // index into counts, -1 for none
  };
  std::vector<Entry> entries(8);
  // Assigning the new widget destroys the old one, which must take itself off its count. The new
  // one belongs to none, hence -1.
  auto make = [&](size_t i) {
    if (i % 2 == 0) {
      entries[i].widget = std::make_unique<TImageButton>();
    } else {
      entries[i].widget = std::make_unique<TButton>();
    }
    entries[i].count = -1;
  };
  for (size_t i = 0; i < entries.size(); ++i) make(i);
  for (int32_t step = 0; step < 5000; ++step) {
    Entry& e = entries[pick(static_cast<uint32_t>(entries.size()))];
    switch (pick(6)) {
      case 0:
      case 1:
        e.widget->SetVisible(pick(2) == 0);
        break;
      case 2: {
        // Gives -1, 0 or 1. A widget that moves while visible must leave its old count as well as
        // join the new one.
        e.count = static_cast<int32_t>(pick(3)) - 1;
        e.widget->CountVisibleIn(e.count < 0 ? nullptr : &counts[static_cast<size_t>(e.count)]);
        break;
      }
      case 3:
        make(static_cast<size_t>(&e - entries.data()));
        break;
      case 4: {
        // A parent's visibility changes what IsVisible says, not the widget's own flag.
        Entry& parent = entries[pick(static_cast<uint32_t>(entries.size()))];
        // The new parent must be another widget and have no parent itself, so e cannot be above it
        // and no cycle can form.
        if (&parent != &e && parent.widget->GetParent() == nullptr) {
          e.widget->SetParent(parent.widget.get());
        }
        break;
      }
      default:
        e.widget->SetParent(nullptr);
        break;
    }
    // Counted afresh from each widget's own flag after every step, so an error shows at the step
    // that caused it.
    std::array<uint32_t, 2> recount{};
    for (const Entry& each : entries) {
      if (each.count >= 0 && each.widget->GetVisibleFlag()) {
        ++recount[static_cast<size_t>(each.count)];
      }
    }
    ASSERT_EQ(counts, recount) << "step " << step;
  }
}

}  // namespace
