# Tests of reading: the format registry and the fake format, ID3v2 and ID3v1
# tags, the MPEG frame scan, and MP3 files written by outside tools.
add_library(audiotestfixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/AudioFixtures.cpp)
target_include_directories(audiotestfixtures PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(audiotestfixtures PUBLIC audio writefixtures)

tw_add_gtest(test_audio_read
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_formats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_id3v2_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_id3v1_genres.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mp3_scan.cpp
  LIBS audiotestfixtures testfakeformat)

tw_add_gtest(test_audio_files
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_encoded_files.cpp
  LIBS audiotestfixtures PkgConfig::TAGLIB)
