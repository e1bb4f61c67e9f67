#pragma once

#include <cstdint>

#include "hostsdk/ACF.h"

// The function through which the card pulls one block of audio: (context,
// play buffer, play sample frames, record buffer, record sample frames, event
// value). The device control's audio callback has this shape.
using GenericAudioPlayRecCallback = ACFRESULT (*)(void* context, void* playBuffer,
                                                  uint32_t playFrames, void* recordBuffer,
                                                  uint32_t recordFrames, uint32_t eventValue);
