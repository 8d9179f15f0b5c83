#pragma once

// How the program's memory allocator treats large blocks.
namespace LargeBuffers {

// From 256 KiB on, every block is mapped on its own, so that a buffer that keeps growing (the
// visible terminal's text under a flood) moves by remapping its pages instead of being copied
// whole, in one frame, each time it doubles. The C library would otherwise raise that limit by
// itself, up to 32 MiB, once large blocks have been freed. Called once at start-up;
// it does nothing where the C library has no such setting.
void mapEachLargeBlock();

} // namespace LargeBuffers
