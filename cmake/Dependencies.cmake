find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# GStreamer headers are included as system headers so their macros do not
# trip our warning set.
pkg_check_modules(GST REQUIRED IMPORTED_TARGET
  gstreamer-1.0 gstreamer-base-1.0 gstreamer-video-1.0 gstreamer-audio-1.0
  gstreamer-app-1.0)
pkg_check_modules(GST_RTSP_SERVER IMPORTED_TARGET gstreamer-rtsp-server-1.0)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)
# Desktop windows on Linux come from the X server.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# The window capture element talks to it through libxcb.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-composite xcb-xfixes)

find_package(Boost 1.74 REQUIRED COMPONENTS system regex)
find_package(nlohmann_json 3.10 REQUIRED)

if(KEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # GstHarness, for tests that drive single elements.
  pkg_check_modules(GST_CHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0)
endif()
if(KEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
