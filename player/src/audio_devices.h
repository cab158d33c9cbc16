#pragma once
// The audio devices this process opens, all through here: opening and closing are serialised
// with starting the audio library, which is restarted with another driver only while no device
// is open.
#include <cstdint>

#include "media/ff.h"

namespace player {
// SDL_OpenAudioDevice on the default device; 0 on failure (the text in SDL_GetError).
uint32_t OpenAudioDevice(const SDL_AudioSpec* wanted, SDL_AudioSpec* obtained, int allowedChanges);
void CloseAudioDevice(uint32_t device);
}  // namespace player
