#pragma once
#include <cstddef>

namespace server {

// After a large message the allocator keeps the memory its parse freed, and
// the game's resident size stays high; this hands it back to the system.
// Small messages cost nothing here. Call it once the message is released.
void GiveBackMemoryAfter(std::size_t messageBytes);

}  // namespace server
