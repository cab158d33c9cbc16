#pragma once
// Book-keeping of the audio devices this process has open: the audio library is restarted with
// another driver only while none is open.
namespace player {
void NoteAudioDeviceOpened();
void NoteAudioDeviceClosed();
}  // namespace player
