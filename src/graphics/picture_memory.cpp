/*
 * Allocates a picture's pixel block, 2 MB aligned and offered for huge pages where the rounding
 * wastes little, otherwise through malloc.
 */
#include "graphics/picture_memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VN_PICTURE_BLOCKS_EXACT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_PICTURE_BLOCKS_EXACT 1
#endif
#endif

void* AllocatePictureBlock(size_t bytes) {
  if (bytes == 0) bytes = 1;
#if defined(__linux__) && !defined(VN_PICTURE_BLOCKS_EXACT) && defined(MADV_HUGEPAGE)
  constexpr size_t kHuge = size_t{2} << 20;
  // The upper bound keeps the rounding below from wrapping past SIZE_MAX.
  if (bytes >= kHuge / 2 && bytes <= SIZE_MAX - kHuge) {
    const size_t rounded = (bytes + kHuge - 1) & ~(kHuge - 1);
    // 3 MB would round to 4 MB, and the extra 1 MB exceeds the 0.375 MB allowed, so malloc serves
    // it.
    if (rounded - bytes <= bytes / 8) {
      void* block = std::aligned_alloc(kHuge, rounded);
      if (block != nullptr) {
        // Only a hint: without huge pages the block works as any other.
        (void)madvise(block, rounded, MADV_HUGEPAGE);
        return block;
      }
    }
  }
#endif
  return std::malloc(bytes);
}
