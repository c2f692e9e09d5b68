// The game as the plugin sees it: hooks, the game thread, the replay viewer.
#include <locale>

#include "host/GameWrapper.h"
#include "standin/StandinHost.h"

using standin::GameState;
using standin::StandinHost;

namespace {

StandinHost& HostOf(const ObjectWrapper& wrapper) {
    return *reinterpret_cast<StandinHost*>(wrapper.memory_address);
}

// Replay handles carry the host's address while a replay is open.
std::uintptr_t AddressInReplay(const ObjectWrapper& wrapper) {
    if (wrapper.IsNull() || !HostOf(wrapper).InReplay()) return 0;
    return wrapper.memory_address;
}

}  // namespace

UnrealStringWrapper::UnrealStringWrapper(std::string text) : text_(std::move(text)) {}
std::string UnrealStringWrapper::ToString() const { return text_; }
bool UnrealStringWrapper::IsNull() const { return false; }

void GameWrapper::HookEvent(std::string eventName, EventCallback callback) {
    HostOf(*this).HookEvent(std::move(eventName), std::move(callback));
}

void GameWrapper::Execute(Task task) { HostOf(*this).Execute(std::move(task)); }

void GameWrapper::SetTimeout(Task task, float seconds) {
    HostOf(*this).SetTimeout(std::move(task), seconds);
}

void GameWrapper::RegisterDrawable(Drawable drawable) {
    HostOf(*this).RegisterDrawable(std::move(drawable));
}

void GameWrapper::UnregisterDrawables() { HostOf(*this).UnregisterDrawables(); }

std::filesystem::path GameWrapper::GetDataFolder() const { return HostOf(*this).DataFolder(); }

void GameWrapper::PlayReplay(std::wstring path) {
    HostOf(*this).OpenReplay(std::filesystem::path(path));
}

// As in the game, a replay is played inside a game event: it counts as a game.
bool GameWrapper::IsInGame() const {
    const GameState state = HostOf(*this).State();
    return state == GameState::Match || state == GameState::Replay;
}
bool GameWrapper::IsInOnlineGame() const { return HostOf(*this).State() == GameState::OnlineMatch; }
bool GameWrapper::IsInFreeplay() const { return HostOf(*this).State() == GameState::Freeplay; }
bool GameWrapper::IsInCustomTraining() const {
    return HostOf(*this).State() == GameState::CustomTraining;
}
bool GameWrapper::IsInReplay() const { return HostOf(*this).InReplay(); }

ReplayServerWrapper GameWrapper::GetGameEventAsReplay() const {
    return ReplayServerWrapper(AddressInReplay(*this));
}

CameraWrapper GameWrapper::GetCamera() const { return CameraWrapper(AddressInReplay(*this)); }

int ReplayServerWrapper::GetCurrentReplayFrame() const {
    return AddressInReplay(*this) ? HostOf(*this).ReplayFrame() : 0;
}

void ReplayServerWrapper::SkipToFrame(int frame) {
    if (AddressInReplay(*this)) HostOf(*this).SetReplayFrame(frame);
}

ReplayWrapper ReplayServerWrapper::GetReplay() const {
    return ReplayWrapper(AddressInReplay(*this));
}

int ReplayWrapper::GetNumFrames() const {
    return AddressInReplay(*this) ? HostOf(*this).ReplayNumFrames() : 0;
}

UnrealStringWrapper ReplayWrapper::GetId() const {
    return UnrealStringWrapper(AddressInReplay(*this) ? HostOf(*this).ReplayId() : std::string());
}

void CameraWrapper::SetCameraState(std::string state) {
    if (AddressInReplay(*this)) HostOf(*this).SetCamera(std::move(state), std::nullopt);
}

bool CameraWrapper::SetFocusActor(std::string actorName) {
    if (!AddressInReplay(*this)) return false;
    HostOf(*this).SetCamera(std::nullopt, std::move(actorName));
    return true;
}
