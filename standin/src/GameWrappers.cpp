// The game as the plugin sees it: hooks, the game thread, the replay viewer.
#include <locale>

#include "host/GameWrapper.h"
#include "standin/StandinHost.h"

using standin::GameState;
using standin::StandinHost;

namespace {

StandinHost& HostOf(const ObjectWrapper& wrapper) {
    // Every game-side handle's address is the host, whatever its type.
    return *reinterpret_cast<StandinHost*>(wrapper.memory_address);
}

// Replay handles carry the host's address while a replay is open.
std::uintptr_t AddressInReplay(const ObjectWrapper& wrapper) {
    // A handle fetched outside a replay is null. A handle fetched during a replay stops answering
    // once the replay ends, because each call checks the state again.
    if (wrapper.IsNull() || !HostOf(wrapper).InReplay()) return 0;
    return wrapper.memory_address;
}

// The host behind a handle, once the calling thread is checked against the
// service's rule.
StandinHost& Checked(const ObjectWrapper& wrapper, const char* service, standin::Callers callers) {
    StandinHost& host = HostOf(wrapper);
    // The service name goes to CheckThread with the rule, so a report names the call that broke
    // it.
    host.CheckThread(service, callers);
    return host;
}

bool IsIn(const GameWrapper& game, const char* service, GameState state) {
    // The state must match exactly: IsInOnlineGame is true only for OnlineMatch, not for Match.
    return Checked(game, service, StandinHost::kGameStateCallers).State() == state;
}

}  // namespace

UnrealStringWrapper::UnrealStringWrapper(std::string text) : text_(std::move(text)) {}
std::string UnrealStringWrapper::ToString() const { return text_; }
// A string built here never tests null, even when its text is empty.
bool UnrealStringWrapper::IsNull() const { return false; }

void GameWrapper::HookEvent(std::string eventName, EventCallback callback) {
    Checked(*this, "HookEvent", StandinHost::kHookEventCallers)
        .HookEvent(std::move(eventName), std::move(callback));
}

void GameWrapper::Execute(Task task) {
    Checked(*this, "Execute", StandinHost::kTaskCallers).Execute(std::move(task));
}

void GameWrapper::SetTimeout(Task task, float seconds) {
    Checked(*this, "SetTimeout", StandinHost::kTaskCallers).SetTimeout(std::move(task), seconds);
}

void GameWrapper::RegisterDrawable(Drawable drawable) {
    Checked(*this, "RegisterDrawable", StandinHost::kDrawableCallers)
        .RegisterDrawable(std::move(drawable));
}

void GameWrapper::UnregisterDrawables() {
    Checked(*this, "UnregisterDrawables", StandinHost::kDrawableCallers).UnregisterDrawables();
}

std::filesystem::path GameWrapper::GetDataFolder() const {
    return Checked(*this, "GetDataFolder", StandinHost::kDataFolderCallers).DataFolder();
}

void GameWrapper::PlayReplay(std::wstring path) {
    // This only marks the replay as pending; it is opened, and its hooks fire, on the next
    // TickGame.
    Checked(*this, "PlayReplay", StandinHost::kPlayReplayCallers)
        .OpenReplay(std::filesystem::path(path));
}

// As in the game, a replay is played inside a game event: it counts as a game.
bool GameWrapper::IsInGame() const {
    const GameState state = Checked(*this, "IsInGame", StandinHost::kGameStateCallers).State();
    // OnlineMatch, Freeplay, CustomTraining, MainMenu and None all give false here.
    return state == GameState::Match || state == GameState::Replay;
}
bool GameWrapper::IsInOnlineGame() const {
    return IsIn(*this, "IsInOnlineGame", GameState::OnlineMatch);
}
bool GameWrapper::IsInFreeplay() const { return IsIn(*this, "IsInFreeplay", GameState::Freeplay); }
bool GameWrapper::IsInCustomTraining() const {
    return IsIn(*this, "IsInCustomTraining", GameState::CustomTraining);
}
bool GameWrapper::IsInReplay() const {
    return Checked(*this, "IsInReplay", StandinHost::kGameStateCallers).InReplay();
}

ReplayServerWrapper GameWrapper::GetGameEventAsReplay() const {
    // Checked is called only for its thread check; the host it returns is not used.
    Checked(*this, "GetGameEventAsReplay", StandinHost::kReplayCallers);
    // Outside a replay this gives a null handle, and callers see the null answers below.
    return ReplayServerWrapper(AddressInReplay(*this));
}

CameraWrapper GameWrapper::GetCamera() const {
    Checked(*this, "GetCamera", StandinHost::kCameraCallers);
    return CameraWrapper(AddressInReplay(*this));
}

// A handle that tests false answers without the host, as a null object does.
int ReplayServerWrapper::GetCurrentReplayFrame() const {
    if (IsNull()) return 0;
    Checked(*this, "ReplayServerWrapper::GetCurrentReplayFrame", StandinHost::kReplayCallers);
    // The replay state is checked again because the replay may have ended after the handle was
    // fetched. The frame is the playhead truncated to a whole number.
    return AddressInReplay(*this) ? HostOf(*this).ReplayFrame() : 0;
}

void ReplayServerWrapper::SkipToFrame(int frame) {
    if (IsNull()) return;
    Checked(*this, "ReplayServerWrapper::SkipToFrame", StandinHost::kReplayCallers);
    // The host clamps the frame to the replay's range and records the seek.
    if (AddressInReplay(*this)) HostOf(*this).SetReplayFrame(frame);
}

ReplayWrapper ReplayServerWrapper::GetReplay() const {
    if (IsNull()) return ReplayWrapper(0);
    Checked(*this, "ReplayServerWrapper::GetReplay", StandinHost::kReplayCallers);
    return ReplayWrapper(AddressInReplay(*this));
}

int ReplayWrapper::GetNumFrames() const {
    if (IsNull()) return 0;
    Checked(*this, "ReplayWrapper::GetNumFrames", StandinHost::kReplayCallers);
    return AddressInReplay(*this) ? HostOf(*this).ReplayNumFrames() : 0;
}

UnrealStringWrapper ReplayWrapper::GetId() const {
    if (IsNull()) return UnrealStringWrapper(std::string());
    Checked(*this, "ReplayWrapper::GetId", StandinHost::kReplayCallers);
    // The id is empty when the replay is no longer open.
    return UnrealStringWrapper(AddressInReplay(*this) ? HostOf(*this).ReplayId() : std::string());
}

void CameraWrapper::SetCameraState(std::string state) {
    if (IsNull()) return;
    Checked(*this, "CameraWrapper::SetCameraState", StandinHost::kCameraCallers);
    // Only the state is changed. Outside a replay the call is dropped, and nothing tells the
    // caller.
    if (AddressInReplay(*this)) HostOf(*this).SetCamera(std::move(state), std::nullopt);
}

bool CameraWrapper::SetFocusActor(std::string actorName) {
    if (IsNull()) return false;
    Checked(*this, "CameraWrapper::SetFocusActor", StandinHost::kCameraCallers);
    // False tells the caller no replay is open. The actor name is stored without checking that
    // such an actor exists.
    if (!AddressInReplay(*this)) return false;
    HostOf(*this).SetCamera(std::nullopt, std::move(actorName));
    // Only a returned true means the focus was stored.
    return true;
}
