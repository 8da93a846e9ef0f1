// Archive layouts: the outer header, the member data area and the directory block in each of its
// variants (VXA0 and VXA1 with 32-bit fields and short names, VXA3 with 64-bit fields; stored or
// compressed; with a CRC-32).
#include <zlib.h>

#include "packer/packer.h"

namespace packer {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}
void Set64(std::vector<uint8_t>& out, size_t at, uint64_t v) {
  Set32(out, at, static_cast<uint32_t>(v));
  Set32(out, at + 4, static_cast<uint32_t>(v >> 32));
}
uint32_t Crc(const uint8_t* data, size_t size, uint32_t crc = 0) {
  return static_cast<uint32_t>(crc32_z(crc, data, size));
}

// A legacy name: one length byte (1..255) when the name's first byte is not below 0x20 (the
// reader takes a second byte below 0x20 for the high half of a 16-bit length), else a 16-bit
// length whose high byte stays below 0x20.
bool PutLegacyName(std::vector<uint8_t>& out, const std::string& name, std::string* error) {
  const size_t n = name.size();
  if (n >= 1 && n <= 255 && static_cast<uint8_t>(name[0]) >= 0x20) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x2000) {
    Put16(out, static_cast<uint32_t>(n));
  } else {
    *error = "member name longer than 8191 bytes cannot be stored in a VXA0/VXA1 directory: " + name.substr(0, 64);
    return false;
  }
  out.insert(out.end(), name.begin(), name.end());
  return true;
}

}  // namespace

bool BuildArchive(const std::vector<Member>& members, const PackOptions& options,
                  std::vector<uint8_t>* out, std::string* error) {
  const bool legacy = options.directory != DirectoryKind::Vxa3;
  const bool noData = options.directory == DirectoryKind::Vxa1 || options.noData;
  if (!legacy && !options.outerHeader) {
    *error = "a VXA3 directory needs the outer header";
    return false;
  }
  // Member data.
  std::vector<uint8_t> area;
  struct Sizes {
    uint64_t stored;
    uint32_t crc;
  };
  std::vector<Sizes> sizes;
  for (const Member& m : members) {
    const uint32_t crc = Crc(m.data.data(), m.data.size());
    if (noData) {
      sizes.push_back({0, crc});
      continue;
    }
    const size_t before = area.size();
    if (options.compressMembers) {
      std::vector<uint8_t> blocks =
          EncodeBlocks(m.data.data(), m.data.size(), options.blocks, options.blockBytes,
                       options.parse);
      area.insert(area.end(), blocks.begin(), blocks.end());
    } else {
      area.insert(area.end(), m.data.begin(), m.data.end());
    }
    sizes.push_back({area.size() - before, crc});
    if (legacy && (m.data.size() > 0xFFFFFFFFu || sizes.back().stored > 0xFFFFFFFFu)) {
      *error = "member larger than 4 GiB cannot be stored in a VXA0/VXA1 directory: " + m.name;
      return false;
    }
  }
  // Directory data: the entries, then the names.
  std::vector<uint8_t> entries;
  std::vector<uint8_t> names;
  for (size_t k = 0; k < members.size(); ++k) {
    const Member& m = members[k];
    if (legacy) {
      Put32(entries, options.compressMembers && !noData ? 1u : 0u);
      Put32(entries, sizes[k].crc);
      Put32(entries, 0);
      Put32(entries, static_cast<uint32_t>(sizes[k].stored));
      Put32(entries, static_cast<uint32_t>(m.data.size()));
      Put32(entries, 0);
      Put32(entries, 0);  // the time field holds only the low half of a FILETIME: left 0
      Put32(entries, 0);
      if (!PutLegacyName(names, m.name, error)) return false;
    } else {
      Put32(entries, sizes[k].crc);
      Put32(entries, 0);
      Put64(entries, m.fileTime);
      Put64(entries, m.data.size());
      Put64(entries, sizes[k].stored);
      if (m.name.size() > 0xFFFF) {
        *error = "member name longer than 65535 bytes: " + m.name.substr(0, 64);
        return false;
      }
      Put16(names, static_cast<uint32_t>(m.name.size()));
      names.insert(names.end(), m.name.begin(), m.name.end());
    }
  }
  std::vector<uint8_t> data = entries;
  data.insert(data.end(), names.begin(), names.end());
  std::vector<uint8_t> payload;  // what follows the fixed header
  if (options.compressDirectory) {
    if (data.size() > 0xFFFFFFFFu) {
      *error = "the directory is too large";
      return false;
    }
    Put32(payload, static_cast<uint32_t>(data.size()));
    if (!legacy) Put32(payload, 0);
    // A directory expands through the block decoder, which refuses raw-or-compressed blocks of
    // size 0: an empty directory has no blocks.
    std::vector<uint8_t> blocks = EncodeBlocks(data.data(), data.size(),
                                               options.blocks == BlockKind::Raw ? BlockKind::Raw : options.blocks,
                                               kBlockBytes, options.parse);
    payload.insert(payload.end(), blocks.begin(), blocks.end());
  } else {
    payload = data;
  }
  const auto count = static_cast<uint32_t>(members.size());
  std::vector<uint8_t> directory;
  if (legacy) {
    const char* magic = options.directory == DirectoryKind::Vxa1 ? "VXA1" : "VXA0";
    directory.insert(directory.end(), magic, magic + 4);
    Put32(directory, (options.compressDirectory ? 1u : 0u) | (options.directoryCrc ? 2u : 0u));
    Put32(directory, count);
    const uint64_t size = 16 + payload.size() + (options.directoryCrc ? 4 : 0);
    if (size > 0xFFFFFFFFu) {
      *error = "the directory is too large";
      return false;
    }
    Put32(directory, static_cast<uint32_t>(size));
    directory.insert(directory.end(), payload.begin(), payload.end());
    if (options.directoryCrc) Put32(directory, Crc(directory.data(), directory.size()));
  } else {
    directory.insert(directory.end(), {'V', 'X', 'A', '3'});
    uint32_t flags = options.compressDirectory ? 1u : 0u;
    if (options.compressMembers && !noData) flags |= 0x10;
    if (noData) flags |= 0x100;
    Put32(directory, flags);
    Put64(directory, 32 + payload.size());
    Put32(directory, 0);
    Put32(directory, 0);  // the CRC, filled below
    Put32(directory, count);
    Put32(directory, 0);
    directory.insert(directory.end(), payload.begin(), payload.end());
    Set32(directory, 20, Crc(directory.data(), directory.size()));
  }
  out->clear();
  if (options.outerHeader) {
    out->insert(out->end(), {'V', 'X', 'A', 'X'});
    Put32(*out, 0);
    Put64(*out, 0);
    out->insert(out->end(), area.begin(), area.end());
    Set64(*out, 8, out->size());
    out->insert(out->end(), directory.begin(), directory.end());
  } else {
    out->insert(out->end(), directory.begin(), directory.end());
    out->insert(out->end(), area.begin(), area.end());
  }
  return true;
}

}  // namespace packer
