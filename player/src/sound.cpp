#include "player/sound.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "audio_devices.h"
#include "media/ff.h"
#include "media/loader.h"

namespace player {

namespace {

std::mutex AudioStartLock;
bool AudioStarted = false;
std::string AudioStartedDriver;
int OpenDevices = 0;

}  // namespace

bool StartAudio(const std::string& driverName, std::string* error) {
  std::lock_guard guard(AudioStartLock);
  if (!TFFmpegLoader::Instance().IsLoaded(TLibraryKind::LibSDL)) {
    if (error) *error = "libSDL2 not loaded.";
    return false;
  }
  if (AudioStarted && (driverName.empty() || driverName == AudioStartedDriver || OpenDevices > 0))
    return true;
  if (AudioStarted) {
    // Another driver was chosen: restart with it (devices of ours are all closed by now, since a
    // device holds the driver it was opened with).
    ff::SDL_AudioQuit();
    AudioStarted = false;
  }
  // SIGINT and SIGTERM belong to the program (they close its window); SDL would take them when
  // its event part starts with the sound.
  ff::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  int result = driverName.empty() ? ff::SDL_InitSubSystem(SDL_INIT_AUDIO)
                                  : ff::SDL_AudioInit(driverName.c_str());
  if (result != 0) {
    if (error) *error = ff::SDL_GetError();
    return false;
  }
  AudioStarted = true;
  const char* current = ff::SDL_GetCurrentAudioDriver();
  AudioStartedDriver = driverName.empty() ? std::string() : std::string(current ? current : "");
  return true;
}

uint32_t OpenAudioDevice(const SDL_AudioSpec* wanted, SDL_AudioSpec* obtained, int allowedChanges) {
  std::lock_guard guard(AudioStartLock);
  SDL_AudioDeviceID device = ff::SDL_OpenAudioDevice(nullptr, 0, wanted, obtained, allowedChanges);
  if (device != 0) ++OpenDevices;
  return device;
}

void CloseAudioDevice(uint32_t device) {
  if (device == 0) return;
  std::lock_guard guard(AudioStartLock);
  ff::SDL_CloseAudioDevice(device);
  --OpenDevices;
}

bool PlayWaveFile(const std::string& fileName, std::string* error) {
  if (!StartAudio({}, error)) return false;
  SDL_AudioSpec spec{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (ff::SDL_LoadWAV_RW(ff::SDL_RWFromFile(fileName.c_str(), "rb"), 1, &spec, &buffer, &length) ==
      nullptr) {
    if (error) *error = ff::SDL_GetError();
    return false;
  }
  spec.callback = nullptr;  // samples are queued
  SDL_AudioDeviceID device = OpenAudioDevice(&spec, nullptr, 0);
  if (device == 0) {
    if (error) *error = ff::SDL_GetError();
    ff::SDL_FreeWAV(buffer);
    return false;
  }
  int queued = ff::SDL_QueueAudio(device, buffer, length);
  ff::SDL_FreeWAV(buffer);
  if (queued != 0) {
    if (error) *error = ff::SDL_GetError();
    CloseAudioDevice(device);
    return false;
  }
  ff::SDL_PauseAudioDevice(device, 0);
  // The device is closed once it has played everything (or after a minute at most).
  std::thread([device] {
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ff::SDL_GetQueuedAudioSize(device) > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CloseAudioDevice(device);
  }).detach();
  return true;
}

}  // namespace player
