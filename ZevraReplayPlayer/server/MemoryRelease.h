#pragma once
#include <cstddef>

namespace server {

// After a large message, or a large scene list replaced, the allocator keeps
// the memory that was freed, and the game's resident size stays high; this
// hands it back to the system.
void GiveBackMemory();

// The same after a message, once the message itself is released; small
// messages cost nothing here.
void GiveBackMemoryAfter(std::size_t messageBytes);

}  // namespace server
