// Save slots, snapshots, thumbnails and the common data: the file forms and the helpers the
// script core's save operations are built from (the operations themselves are gCore members,
// defined in save.cpp).
//
// A slot file ("Q9SV") is a small header followed by the bytes of the core's last snapshot, all
// integers little-endian:
//
//   0     "Q9SV"                  magic
//   4     "046"                   version
//   7     "0"
//   8     0x1B                    readers skip any bytes up to and including the first 0x1B
//   9     uint32 L                bytes from offset 13 to the end of the Comment's NUL:
//                                 length(RecordInfo1) + length(RecordInfo2) + length(Comment) + 21
//   13    uint32 Time, uint32 PlaySeconds, uint16 SaveCount, int32 RecordCode1, int32 RecordCode2
//   31    RecordInfo1, NUL, RecordInfo2, NUL, Comment, NUL (Shift-JIS, not scrambled)
//   13+L  the snapshot, to the end of the file
//
// A file is taken as a slot only when all of it holds: the magic and version, a 0x1B before the
// end, an L that covers the fixed fields and the three texts and lies inside the file, and a
// snapshot that begins with the tag of the core's section. Anything else is a foreign file: its
// header reads as empty and loading it changes nothing.
//
// Every file the save code writes (slots, thumbnails, common data) goes through a temporary
// file in the same folder that is renamed over the old one (WriteFileReplacing); a write that
// fails leaves the old file as it was and is reported as a failure.
#pragma once

#include <cstdint>
#include <string>

class TStream;
struct TSaveRecord;

inline constexpr char kSaveMagic[] = "Q9SV";
inline constexpr char kSaveVersion[] = "046";
inline constexpr uint8_t kSaveHeaderEnd = 0x1B;
// The bytes L counts besides the three texts: the fixed fields and the three NULs.
inline constexpr uint32_t kSaveHeaderFixedBytes = 21;
// The section that holds a snapshot's whole state.
inline constexpr const char* kSnapshotSection = "gCore";

// The header bytes of a slot file for the record (everything before the snapshot). A text is
// written up to its first NUL, so that the reader finds the same text.
std::string BuildSaveHeader(const TSaveRecord& record);

// Reads a slot file's header from the stream's position 0. On success the record's time,
// play seconds, save count, codes and texts are filled (FileName is left alone), *snapshotStart
// is the offset of the snapshot, and the stream stands there. False for a foreign or damaged
// file (see the top of this file); the record is then unchanged.
bool ReadSaveHeader(TStream& stream, TSaveRecord* record, uint32_t* snapshotStart);

// The name of a numbered save file: the settings pattern formatted with the number (only
// integer conversions are understood, so a pattern from the ini file cannot reach printf), then
// resolved through the file locator. Empty when the name cannot name a file of the game.
std::string SaveFileName(const std::string& pattern, int64_t number);
// A file name from the settings resolved through the file locator; empty for an empty name or
// one that would leave the game folder.
std::string ResolveSaveName(const std::string& name);

// Creates the folder of the file name (the part before its last separator) with every missing
// component. True when there is no folder part or the folder exists afterwards.
bool CreateSaveDirectory(const std::string& fileName);
