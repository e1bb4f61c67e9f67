#pragma once

namespace kel::test {

// A port the OS had free a moment ago on 127.0.0.1 (tests run in parallel:
// never a fixed port). SRT runs over UDP, RTMP and RTSP over TCP.
int freeTcpPort();
int freeUdpPort();

} // namespace kel::test
