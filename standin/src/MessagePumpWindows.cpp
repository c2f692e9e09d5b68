// The game thread's message queue on Windows: the calling thread's own.
#include <windows.h>

#include "standin/WindowTable.h"

namespace standin {

void PumpGameThreadMessages() {
    // Also answers the messages other threads sent to this thread's windows.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace standin
