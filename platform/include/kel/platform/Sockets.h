#pragma once

// Stream sockets that programs we start do not inherit. Handles are opened
// non-inheritable in the same call that creates them, so a program started
// on another thread at that moment cannot pick one up either.

#include <cstdint>
#include <system_error>

namespace kel::platform {

// Wide enough for every system's socket handle.
using NativeSocket = std::intptr_t;
inline constexpr NativeSocket invalidSocket = -1;

// A new TCP socket of the given address family (the system's own value, as
// the socket library reports it); invalidSocket and `error` on failure.
NativeSocket openStreamSocket(int addressFamily, std::error_code& error);

// Takes one pending connection off a non-blocking listening socket. When
// none is pending it fails with std::errc::operation_would_block.
NativeSocket acceptStreamSocket(NativeSocket listener, std::error_code& error);

// Closes a handle that no socket object has taken over.
void closeStreamSocket(NativeSocket handle);

} // namespace kel::platform
