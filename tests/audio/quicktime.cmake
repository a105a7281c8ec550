# Tests of AAC and MP4 files: their tags through Mp4TagProbe, verified saves,
# the production format registration, the movie header and the decoding
# through FFmpeg. The M4A files are encoded by ffmpeg at test time.
add_library(quicktimefixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/QuickTimeFixtures.cpp)
target_include_directories(quicktimefixtures PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quicktimefixtures PUBLIC audio writefixtures)

tw_add_gtest(test_quicktime_tags
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_quicktime_tags.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_quicktime_saves.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_quicktime_formats.cpp
  LIBS quicktimefixtures PkgConfig::TAGLIB)
add_dependencies(test_quicktime_tags Mp4TagProbe orxcore)

tw_add_gtest(test_quicktime_pcm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_quicktime_pcm.cpp
  LIBS quicktimefixtures)
