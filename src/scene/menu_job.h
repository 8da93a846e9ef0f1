// The choice menu job MenuDwarf: shows the script core's pending choice list (Menu) as a block
// of text items (or the script's sprites as items), lets the reader move a selection with the
// Up and Down keys or hover with the pointer, and on a decision stores the chosen value in
// "$SELECT" or makes the script thread jump to or call a position.
//
// Text items are laid out as a vertical block: each ItemW x ItemH pixels (TextSize x Width / 100
// and TextSize x Height / 100), TextSize x Gap / 100 apart, the block placed by MenuAlign in the
// scene and moved by (MenuX, MenuY). Each item has three looks (selected, normal, pressed): a
// text sprite in the look's colours, a panel rectangle, and images, plus a fourth panel and image
// list drawn under every look.
//
// A depth of 0..255 draws into that depth list of the scene, a negative depth -n into the
// screen's own layer n above the scene; a depth outside what exists draws nowhere.
//
// The menu's hover and decision sounds are made from the settings' "SeOn" and "SeDecide" with
// four voices each, and play once at the sound-effect volume unless effects are muted (the hub's
// sound manager says). What the job needs of the engine comes through TMenuHost; the default
// host goes through the hub.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/menu.h"
#include "engine/scene_interfaces.h"
#include "graphics/glyph.h"
#include "graphics/widget.h"
#include "scene/text_out.h"

class gCore;
class TSoundBuffer;

class TMenuHost : public TTextOutHost {
 public:
  // The input of this frame as the widgets read it.
  virtual TWidgetInput GetWidgetInput();
  // The settings' message font face and bold switch.
  virtual std::string GetDefaultFace();
  virtual bool IsTextBold();
  // The draw list of a depth (see the file comment); null where none exists.
  virtual std::vector<TDisplayObject*>* GetDrawList(int32_t depth);
  // What the menu is placed in (the scene); null: the screen's size.
  virtual const TDisplayObject* GetSceneArea();
  // "$SELECT".
  virtual void SetSelect(int32_t value);
  // Skipping blocked or unblocked by the menu.
  virtual void SetMenuSkipBlock(bool on);
  // An image by name as a display object; null when it does not load.
  virtual std::unique_ptr<TDisplayObject> LoadGraphic(const std::string& name);
  virtual void ScriptWarning(int32_t code, const std::string& name);
  // The sound names of the hover and the decision ("SeOn", "SeDecide").
  virtual std::string GetHoverSoundName();
  virtual std::string GetDecideSoundName();
  // The sound of a name with that many voices, through the file locator; null when it cannot be
  // made (the menu is then silent).
  virtual std::unique_ptr<TSoundBuffer> CreateSound(const std::string& name, int32_t voices);
  // Sound effects muted, and their volume 0..255 (the sound manager's).
  virtual bool IsEffectMuted();
  virtual int32_t GetEffectVolume();

  static TMenuHost* Default();
};

class MenuDwarf : public TMenuJobBase, public TButtonReceiver {
 public:
  static constexpr int32_t kSoundVoices = 4;

  // The look settings a script sets and a save keeps.
  struct Look {
    int32_t Depth = 250;
    int32_t MenuAlign = 0;
    int32_t MenuX = 0;
    int32_t MenuY = -40;
    int32_t Width = 1600;
    int32_t Height = 150;
    int32_t Gap = 50;
    int32_t TextAlign = 0;
    int32_t TextX = 0;
    int32_t TextY = 0;
    std::string Font;
    int32_t TextAttr = 0x220;
    int32_t TextSize = 24;
    std::array<uint32_t, 3> TextCol{0xFFFFFFFF, 0xFFC0C0C0, 0xFFFFFFFF};
    std::array<uint32_t, 3> TextBkCol{0xFF000000, 0xFF000000, 0xFF000000};
    std::array<int32_t, 3> TextBlend{255, 255, 255};
    std::array<uint32_t, 4> PanelColor{0xFF6060D4, 0xFF808080, 0xFF6060D4, 0xFF808080};
    std::array<int32_t, 4> PanelBlend{192, 128, 192, 0};
  };

  // Idle (Reset). A null host is the default host.
  explicit MenuDwarf(TMenuHost* host = nullptr);
  ~MenuDwarf() override;

  int32_t GetJobCode() const override { return JobMenu; }
  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return true; }
  // Section "MenuDwarf" after the job's own state: the look settings, the four state image
  // lists, the back images. A damaged section is TError ErrExchangeCode and changes nothing.
  void Serialize(TArchive* archive) override;
  // Lays the items out.
  bool Start() override;
  bool Process() override;
  void Finish() override;
  void LoadSounds() override;
  // Reset, then both sounds deleted.
  void Unload();
  void Reset() override;
  void Begin(Thread* thread, Menu* menu, int32_t landing, int32_t flags) override;
  void Cancel() override;
  void PlayHoverSound();
  void PlayDecideSound();
  void OnButton(int32_t id, int32_t code, int32_t arg) override;

  // Setters of the script commands.
  void SetMenuPlacement(int32_t align, int32_t x, int32_t y);
  void SetTextPlacement(int32_t align, int32_t x, int32_t y);
  void SetItemSize(int32_t width, int32_t height);
  void SetGap(int32_t gap) { look_.Gap = gap; }
  // Look 0..2; others are ignored.
  void SetTextColors(int32_t look, uint32_t colour, uint32_t edge);
  void SetTextSize(int32_t size) { look_.TextSize = size; }
  void SetTextFont(const std::string& face) { look_.Font = face; }
  void SetTextBold(bool on) { SetAttr(FontBold, on); }
  void SetTextShadow(bool on) { SetAttr(FontShadow, on); }
  void SetTextOutline(bool on) { SetAttr(FontOutline, on); }
  void SetTextAntialias(bool on) { SetAttr(FontAntialias, on); }
  // Panel 0..3; others are ignored.
  void SetPanel(int32_t panel, uint32_t colour, int32_t blend);
  // All four panels transparent black, the state images emptied.
  void ClearPanels();
  void ClearBackImages() { BackImages.Clear(); }
  // An empty name adds nothing; an image that does not load is script warning 0x1002.
  void AddStateImage(int32_t look, const std::string& file, int32_t align, int32_t x, int32_t y,
                     int32_t blend);
  void AddBackImage(const std::string& file, int32_t align, int32_t x, int32_t y, int32_t blend);

  const Look& GetLook() const { return look_; }
  Menu* GetMenu() const { return menu_; }
  int32_t GetSelection() const { return Selection; }
  bool IsInputOn() const { return InputOn; }
  int32_t GetItemWidth() const { return ItemW; }
  int32_t GetItemHeight() const { return ItemH; }
  const TFont& GetItemFont() const { return font_; }
  const ImageDef& GetStateImages(int32_t look) const {
    return StateImages[static_cast<size_t>(look)];
  }
  const ImageDef& GetBackImages() const { return BackImages; }
  void SetHost(TMenuHost* host) { host_ = host != nullptr ? host : TMenuHost::Default(); }

 protected:
  Look look_;
  std::array<ImageDef, 4> StateImages;
  ImageDef BackImages;

  Menu* menu_ = nullptr;  // not owned: the core's pending list
  int32_t LandingNo = 0;
  bool InputOn = false;
  int32_t Selection = -1;
  int32_t Chosen = -1;
  int32_t ItemW = 0;
  int32_t ItemH = 0;
  TFont font_;
  std::unique_ptr<TSoundBuffer> HoverSound;
  std::unique_ptr<TSoundBuffer> DecideSound;

 private:
  void SetAttr(uint32_t bit, bool on);
  void ApplyFont();
  void BuildLooks();
  void LayoutItems();
  void InvalidateItems();
  // The next selectable item from `from` in the direction (wrapping); `from` when none is.
  int32_t StepSelection(int32_t from, int32_t direction) const;
  void AddDrawItems();
  void Decide(int32_t index);
  std::unique_ptr<TDisplayObject> LoadImage(const std::string& file, int32_t blend);
  void PlaySound(TSoundBuffer* sound);

  TMenuHost* host_;
};
