// What the scene (the graphic manager gGraphic and its layer sprites) needs from the engine around
// it: turning image names into sprite objects and handing their images back, script warnings,
// the script clock, the job list that makes transition effects, the document set whose frames the
// draw list follows, the mask-image bank of the transition styles and the stepping of the
// animation-script sprites.
//
// The hub installs one host for as long as it lives (TGraphicHost::Install); the scene reaches it
// through TGraphicHost::Installed, which gives a default host while none is installed. Every
// operation has a default that does the least: the default host loads nothing, warns nowhere,
// reads clock 0, has no job list, no documents and no masks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class gDocFrame;
class gGraphic;
class TAlphaChannel;
class TArchive;
class TArgbImage;
class TDisplayGroup;
class TDisplayObject;
class TJobList;

// The document set as the scene's draw list sees it: the eight message frames, the backlog and
// the two display switches. The document set implements it.
class TGraphicDocuments {
 public:
  // True while the backlog is shown (then only the backlog is drawn of the documents).
  virtual bool IsLogShown() const = 0;
  // The text-visible switch: message text and the layers that follow it are drawn at opacity 0
  // while it is off.
  virtual bool IsTextVisible() const = 0;
  // Message frame 0..7, null for any other number or a frame that does not exist.
  virtual gDocFrame* GetFrame(int32_t index) = 0;
  // The backlog frame, null when there is none.
  virtual gDocFrame* GetLogFrame() = 0;
  // While the backlog is shown, its dirty flag; else whether any of the eight frames is dirty.
  virtual bool IsAnyFrameDirty() const = 0;
  // Puts the frames (or, while it is shown, the backlog) into the group's depth lists.
  virtual void AddFramesToDrawList(TDisplayGroup& group) = 0;

 protected:
  ~TGraphicDocuments() = default;
};

// Images by name, one reference per acquisition, as the image bank hands them out. The images
// stay the source's; every acquired image is handed back once with ReleaseImage.
class TImageSource {
 public:
  // The image for an image name (with its options), or null when there is none.
  virtual TArgbImage* AcquireImage(const std::string& name) = 0;
  virtual void ReleaseImage(TArgbImage* image) = 0;

  virtual ~TImageSource() = default;
};

class TGraphicHost {
 public:
  TGraphicHost() = default;
  TGraphicHost(const TGraphicHost&) = delete;
  TGraphicHost& operator=(const TGraphicHost&) = delete;
  virtual ~TGraphicHost() = default;

  // The sprite object for an image name (the hub's graphic loader picks its class by the name's
  // extension), owned by the caller; null when nothing can be loaded. The default makes an image
  // sprite (SprObjEx) showing GetImageSource()'s image of that name.
  virtual std::unique_ptr<TDisplayObject> LoadGraphic(const std::string& name);
  // Hands a sprite object's bank resources back before the object is deleted. The default gives
  // the image of an image or animation-script sprite back to GetImageSource(); null and every
  // other kind release nothing.
  virtual void ReleaseImageObject(TDisplayObject* object);
  // Where the default LoadGraphic gets its images; none by default.
  virtual TImageSource* GetImageSource() { return nullptr; }
  // A script warning (ScriptWarningCode) about a name; the default shows nothing.
  virtual void ScriptWarning(int32_t code, const std::string& name);
  // The script clock in ms.
  virtual uint32_t GetClock() { return 0; }
  // The script clock brought up to date (the core's UpdateClock); the default reads GetClock.
  virtual uint32_t UpdateClock() { return GetClock(); }
  // Idle rendering of the script core on or off; nothing by default.
  virtual void SetIdleRender(bool on);
  // Clears the input edges (the first step of a transition); nothing by default.
  virtual void ResetInput();
  // True while the script core skips (transitions then end at once); false by default.
  virtual bool IsSkipping() { return false; }
  // The "ScreenEffect" setting: transitions take their time only while it is on; on by default.
  virtual bool IsScreenEffectOn() { return true; }
  // The scene whose layers the graphic jobs work on; null without one.
  virtual gGraphic* GetScene() { return nullptr; }
  // The script core's job list, which makes transition effects; null without one.
  virtual TJobList* GetJobList() { return nullptr; }
  // The document set; null without one (then no frame exists, the backlog is hidden and text is
  // visible).
  virtual TGraphicDocuments* GetDocuments() { return nullptr; }
  // The mask bank of the transition styles: hands one reference on a mask back (null: nothing).
  virtual void ReleaseMask(TAlphaChannel* mask);
  // The mask bank's reference form, section "AlphaChBank": "Enable" (one byte: 1 when the bank
  // knows the mask), then "Name". The default knows no mask: it stores the byte 0, and loading
  // reads the form, warns WarnImageOpen for a named mask and gives null.
  virtual void SerializeMaskRef(TArchive* archive, TAlphaChannel** mask);
  // Steps the animations of every animation-script sprite of type 0 to the clock; nothing by
  // default.
  virtual void StepAnimations(uint32_t clock);
  // Whether StepAnimations (clock) would change nothing; true by default.
  virtual bool AnimationsIdleAt(uint32_t clock);

  // The installed host, or the default host while none is installed; never null.
  static TGraphicHost* Installed();
  // Installs a host (null: back to the default) and returns the host installed before (null
  // when it was the default).
  static TGraphicHost* Install(TGraphicHost* host);
};

// Installs a host for the lifetime of the object and puts the previous one back afterwards.
class TScopedGraphicHost {
 public:
  explicit TScopedGraphicHost(TGraphicHost* host) : previous_(TGraphicHost::Install(host)) {}
  ~TScopedGraphicHost() { TGraphicHost::Install(previous_); }
  TScopedGraphicHost(const TScopedGraphicHost&) = delete;
  TScopedGraphicHost& operator=(const TScopedGraphicHost&) = delete;

 private:
  TGraphicHost* previous_;
};
