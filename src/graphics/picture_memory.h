// The pixel blocks of pictures. A frame of a transition reads two or three pictures of the
// screen's size and writes one; on 4 KB pages each such picture spans hundreds of pages, and
// the address translations of a frame whose pictures have left the caches cost it as much as
// the pixels (more still under a virtual machine's nested page tables). Large blocks are
// therefore placed on 2 MB boundaries and offered to the kernel for huge pages.
#pragma once

#include <cstddef>

// A block of at least `bytes` bytes (a block of its own for 0), or null; freed with std::free.
// Blocks of 1 MB or more are 2 MB aligned, rounded up to whole 2 MB pages, and marked for huge
// pages, when the rounding adds at most an eighth; other blocks come from malloc. Builds with
// the address sanitizer take every block from malloc at its exact size, so that it still sees
// any access past the end.
void* AllocatePictureBlock(size_t bytes);
