#pragma once

namespace quorvel {

// Keeps freed image buffers in the heap instead of returning them to the
// system at once: every image of a document allocates buffers of similar
// sizes, and giving them back costs a page fault per page on the next one.
void tune_allocator_for_images();

// Returns the heap's free memory to the system at once, which the tuning
// above otherwise keeps: after a large message or a command that read one,
// the program goes back near its resting size.
void give_free_memory_back();

}  // namespace quorvel
