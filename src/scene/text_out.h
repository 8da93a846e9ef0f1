// The text output job TextOutDwarf: types a script's message text into the current message frame
// at the message speed, holding the script thread until the whole text is in the frame.
//
// The text is cut into units, each one character or one whole escape, and each unit is appended
// to the current frame (gDocFrame::CmdText), which interprets it at once. A unit costs the time of
// the characters it placed: TextInterval * Interval / 100 ms each (TextInterval the user's message
// speed, Interval the markup's multiplier), so escapes are free. With a TextInterval of 100 or
// more at most one unit goes out per pass (an escape too), measured from the pass that wrote the
// last one; below 100 the job catches up within the pass. A message speed of 0, skipping, "\q" and an Interval of
// 0 write the text at once; a released advance button completes it and resets the input, so the
// same release does not also end the click wait that follows.
//
// It is a singleton of the script core, never resident, which the core knows as its
// TTextOutJobBase: Reset leaves it idle (finished, not holding), Begin arms it, and the core lists
// it while the text is typed. "IntervalEnable" and "Interval" are set by the markup through the
// frames and stay until changed again or reset.
//
// What it needs from the engine comes through TTextOutHost; the default host goes through the
// engine hub (the script core's clock and switches, the current frame, the input manager, the
// settings).
#pragma once

#include <cstdint>
#include <string>

#include "engine/job.h"
#include "engine/scene_interfaces.h"

class gDocFrame;
class TArchive;
class Thread;

class TTextOutHost {
 public:
  TTextOutHost() = default;
  TTextOutHost(const TTextOutHost&) = delete;
  TTextOutHost& operator=(const TTextOutHost&) = delete;
  virtual ~TTextOutHost() = default;

  // The script clock brought up to date, and as last updated (ms, wrapping). Without a core both
  // read the platform clock.
  virtual int32_t UpdateClock();
  virtual int32_t GetClock();
  // The script core's state and switches; without a core: running, not skipping, nothing to set.
  virtual bool IsSuspended();
  virtual bool IsSkipping();
  virtual void SetIdleRender(bool on);
  virtual void RequestRedraw();
  // The frame text goes to now (the hub's current frame); null without one.
  virtual gDocFrame* GetCurrentDocFrame();
  // The user's message speed and the buttons whose release advances text (the settings; the
  // engine defaults without a hub).
  virtual int32_t GetTextInterval();
  virtual uint32_t GetAdvanceKeys();
  // The input manager's released-edges word of this frame, and its reset; 0 and nothing without
  // one.
  virtual uint32_t GetReleasedButtons();
  virtual void ResetInput();

  // The host a job made without one uses.
  static TTextOutHost* Default();
};

class TextOutDwarf : public TTextOutJobBase {
 public:
  // Idle (Reset). A null host is the default host.
  explicit TextOutDwarf(TTextOutHost* host = nullptr);
  ~TextOutDwarf() override;

  int32_t GetJobCode() const override { return JobTextOut; }
  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return true; }
  // Section "TextOutDwarf": "IntervalEnable" (flag byte, bit 0), then "Interval" (compact). The
  // text and its timing are not saved: saves are taken where no text is being typed.
  void Serialize(TArchive* archive) override;
  bool Start() override { return true; }
  // One pass; see the file comment.
  bool Process() override;
  // What is left of the text goes to the current frame in one piece; the thread is released.
  void Finish() override;
  // Idle without an owner and every flag clear but Finished; no text; pacing on, Interval 1.
  void Reset() override;
  // Arms the job for the thread and the text; the first unit is due at once.
  void Begin(Thread* thread, const std::string& text) override;

  // Takes the next unit off the front of the text and appends it to the current frame; the
  // characters its interpretation placed (0 for an escape, and without a frame).
  int32_t OutputNext();

  // The markup's switches ("\m", "\q", "\Q").
  void SetInterval(int32_t interval) { Interval = interval; }
  void SetIntervalEnable(bool enable) { IntervalEnable = enable; }
  int32_t GetInterval() const { return Interval; }
  bool IsIntervalEnabled() const { return IntervalEnable; }
  // The time per placed character: TextInterval * Interval / 100 ms, in 64 bits.
  int64_t TimePerCharacter() const;
  const std::string& GetText() const { return Text; }
  uint32_t GetDue() const { return Due; }

  TTextOutHost* GetHost() const { return host_; }
  void SetHost(TTextOutHost* host);

 protected:
  bool IntervalEnable = true;  // "IntervalEnable": pacing on
  int32_t Interval = 1;        // "Interval": multiplier of the message speed
  std::string Text;            // the part of the text not written yet
  uint32_t Due = 0;            // clock from which the next unit is measured

 private:
  TTextOutHost* host_;
};
