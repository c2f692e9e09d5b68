#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "CameraWrapper.h"
#include "CanvasWrapper.h"
#include "ObjectWrapper.h"
#include "ReplayServerWrapper.h"

// The game: event hooks, the game thread, drawing and game state.
class ORVIKMOD_SDK_API GameWrapper : public ObjectWrapper {
public:
    using ObjectWrapper::ObjectWrapper;
    using EventCallback = std::function<void(std::string eventName)>;
    using Task = std::function<void(GameWrapper*)>;
    using Drawable = std::function<void(CanvasWrapper)>;

    // The callback runs on the game thread each time the named function runs.
    void HookEvent(std::string eventName, EventCallback callback);
    // Runs the task once on the game thread, soon.
    void Execute(Task task);
    // Runs the task once on the game thread after the delay in game seconds.
    void SetTimeout(Task task, float seconds);

    // Called on the drawing pass every drawn frame until unregistered.
    void RegisterDrawable(Drawable drawable);
    // Removes every drawable this plugin registered.
    void UnregisterDrawables();

    std::filesystem::path GetDataFolder() const;
    // Opens a replay file in the replay viewer; game thread only.
    void PlayReplay(std::wstring path);

    bool IsInGame() const;
    bool IsInOnlineGame() const;
    bool IsInFreeplay() const;
    bool IsInCustomTraining() const;
    bool IsInReplay() const;

    ReplayServerWrapper GetGameEventAsReplay() const;
    CameraWrapper GetCamera() const;
};
