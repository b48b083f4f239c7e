// Inside of libvexmo_audio.so: live channels over the sound server (libpulse). A live channel
// owns a threaded main loop, a context and one stream, and keeps reconnecting on its own when the
// server or its device goes away. Samples cross threads through single-producer/single-consumer
// rings, so neither the server thread nor the processing thread waits for the other or for a
// caller.
//
// The pieces, one file each: the ring (byte_ring.h), the level history (level_history.h), the
// channel base (live_channel.h), recording (capture_channel.h), playback (output_stream.h) and
// the registry of handles (live_registry.h).
#pragma once

#include "byte_ring.h"
#include "capture_channel.h"
#include "level_history.h"
#include "live_channel.h"
#include "live_registry.h"
#include "output_stream.h"
