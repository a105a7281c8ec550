# Third-party packages, all from Debian. Targets defined here are the only
# names subsystem folders use for them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Network Sql Xml Gui Widgets)
find_package(Qt6 QUIET COMPONENTS LinguistTools)
find_package(EXPAT REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost REQUIRED COMPONENTS thread system date_time)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis vorbisfile vorbisenc ogg)
# Decoding of MP4/AAC audio.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
find_package(OpenSSL QUIET)
if(TW_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # Only the sample-rate converter's benchmark compares with it.
  pkg_check_modules(SAMPLERATE QUIET IMPORTED_TARGET samplerate)
endif()
