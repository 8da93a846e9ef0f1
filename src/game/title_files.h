// Every file name, name pattern and script variable that the title screen and the extras pages
// load or read, in one place: the game's data set must provide these. Picture names are relative
// to the image folder "image.pak" unless they name it themselves; name patterns are completed by
// the integer-only formatter (character number, thumbnail number, state digit).
#pragma once

#include <cstdint>

namespace title_files {

// The folder the screens' image caches load from.
inline constexpr const char* kImageFolder = "image.pak";

// The story started by the character select.
inline constexpr const char* kMainScript = "script.pak\\main.q9";
// The title's music once the game is cleared; the music room's tracks (number 1..26).
inline constexpr const char* kTitleMusic = "bgm\\bgm01.ogg";
inline constexpr const char* kTrackPattern = "bgm\\bgm%02d.ogg";

// Script variables (counted as 0 when not declared, or when an element lies outside the
// declaration): the game cleared, per character cleared (3 elements), scenes seen (9 per
// character, 27 elements).
inline constexpr const char* kClearVar = "@clear";
inline constexpr const char* kCharacterClearVar = "@ch_clear";
inline constexpr const char* kSceneSeenVar = "@hscene";

// Logos (both centred).
inline constexpr const char* kLogo0 = "10_vosa00.bmp";
inline constexpr const char* kLogo1 = "10_vosa01.bmp";

// Title picture: 0 background, 1 background of the menu, 2 background once cleared, 3..5 the
// title's parts (4 and 5 are revealed from the left).
inline constexpr const char* kTitle[6] = {"10_title00.bmp",  "10_title000.bmp", "eva3201.bmp",
                                          "10_title01.argb", "10_title02.argb", "10_title03.argb"};
// The title and extras menus: the frame, then items as normal/lit pairs.
inline constexpr const char* kMenuFrame = "10_titlemenu000.argb";
inline constexpr const char* kTitleMenuItems[5][2] = {
    {"10_titlemenu010.argb", "10_titlemenu011.argb"},
    {"10_titlemenu020.argb", "10_titlemenu021.argb"},
    {"10_titlemenu030.argb", "10_titlemenu031.argb"},
    {"10_titlemenu040.argb", "10_titlemenu041.argb"},
    {"10_titlemenu050.argb", "10_titlemenu051.argb"}};
inline constexpr const char* kExtrasMenuItems[5][2] = {
    {"10_titlemenu060.argb", "10_titlemenu061.argb"},
    {"10_titlemenu070.argb", "10_titlemenu071.argb"},
    {"10_titlemenu080.argb", "10_titlemenu081.argb"},
    {"10_titlemenu090.argb", "10_titlemenu091.argb"},
    {"10_titlemenu100.argb", "10_titlemenu101.argb"}};

// Character select: background and the three characters (normal/lit).
inline constexpr const char* kSelectBackground = "10_select00.bmp";
inline constexpr const char* kSelectCharacters[3][2] = {
    {"10_selectch10.bmp", "10_selectch11.bmp"},
    {"10_selectch20.bmp", "10_selectch21.bmp"},
    {"10_selectch30.bmp", "10_selectch31.bmp"}};

// The extras pages' backgrounds: scene replay, gallery, music room, extra scenarios.
inline constexpr const char* kReplayBackground = "10_omake00.bmp";
inline constexpr const char* kGalleryBackground = "10_omake01.bmp";
inline constexpr const char* kMusicBackground = "10_omake02.bmp";
inline constexpr const char* kScenarioBackground = "10_omake03.bmp";

// The menu buttons shared by scene replay, gallery and music room.
inline constexpr const char* kExtrasButtons[5][2] = {
    {"12_omakemenu00.argb", "12_omakemenu01.argb"},
    {"12_omakemenu10.argb", "12_omakemenu11.argb"},
    {"12_omakemenu20.argb", "12_omakemenu21.argb"},
    {"12_omakemenu30.argb", "12_omakemenu31.argb"},
    {"12_omakemenu40.argb", "12_omakemenu41.argb"}};

// Extra scenarios: six cards and their scripts (two per character).
inline constexpr const char* kScenarioCards[6][2] = {
    {"13_ohselect10.argb", "13_ohselect11.argb"}, {"13_ohselect20.argb", "13_ohselect21.argb"},
    {"13_ohselect30.argb", "13_ohselect31.argb"}, {"13_ohselect40.argb", "13_ohselect41.argb"},
    {"13_ohselect50.argb", "13_ohselect51.argb"}, {"13_ohselect60.argb", "13_ohselect61.argb"}};
inline constexpr const char* kScenarioScripts[6] = {
    "script.pak\\ha0601.q9", "script.pak\\ha0701.q9", "script.pak\\hb0801.q9",
    "script.pak\\hb0901.q9", "script.pak\\hc0601.q9", "script.pak\\hc0701.q9"};

// Scene replay: the character tabs (normal/lit), the scenes "12_omkeero<c><nn><state>.bmp"
// (character number, scene 01..09, state digit), the placeholder of an unseen scene, and the
// scripts "script.pak\kh<letter><scene>01.q9" (letter 'a' + tab, scene 1..9).
inline constexpr const char* kReplayTabs[3][2] = {
    {"12_omakebar020.argb", "12_omakebar021.argb"},
    {"12_omakebar120.argb", "12_omakebar121.argb"},
    {"12_omakebar220.argb", "12_omakebar221.argb"}};
inline constexpr const char* kReplayScenePattern = "12_omkeero%d%02d%d.bmp";
inline constexpr const char* kPlaceholderPattern = "12_omkesam%d000.bmp";
inline constexpr const char* kReplayScriptPattern = "script.pak\\kh%c%d01.q9";

// Gallery: six tabs (character digit, half digit, state digit), thumbnails
// "image.pak\12_omkesam<c><nn><state>.bmp" (nn 01..16 for half 0, 17..32 for half 1), the digit
// font (ten glyphs '0'..'9').
inline constexpr const char* kGalleryTabs[6][2] = {
    {"image.pak\\12_omakebar000.argb", "image.pak\\12_omakebar001.argb"},
    {"image.pak\\12_omakebar010.argb", "image.pak\\12_omakebar011.argb"},
    {"image.pak\\12_omakebar100.argb", "image.pak\\12_omakebar101.argb"},
    {"image.pak\\12_omakebar110.argb", "image.pak\\12_omakebar111.argb"},
    {"image.pak\\12_omakebar200.argb", "image.pak\\12_omakebar201.argb"},
    {"image.pak\\12_omakebar210.argb", "image.pak\\12_omakebar211.argb"}};
inline constexpr const char* kGalleryThumbPattern = "image.pak\\12_omkesam%d%02d%d.bmp";
inline constexpr const char* kDigitFont = "12_omkekazu.argb";

// Music room: track i's item "12_omakebgm<ii><state>.bmp".
inline constexpr const char* kTrackItemPattern = "12_omakebgm%02d%d.bmp";

}  // namespace title_files
