# Tests of tag writing, the Ogg Vorbis and WAV formats and the in-process
# PCM decoding.
add_library(writefixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/WriteFixtures.cpp)
target_include_directories(writefixtures PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(writefixtures PUBLIC PkgConfig::VORBIS)

tw_add_gtest(test_write_ogg SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_write_ogg.cpp LIBS audio writefixtures)
tw_add_gtest(test_write_pcm SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_write_pcm.cpp LIBS audio writefixtures)
tw_add_gtest(test_write_id3 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_write_id3.cpp LIBS audio writefixtures PkgConfig::TAGLIB)
tw_add_gtest(test_write_wave SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_write_wave.cpp LIBS audio writefixtures PkgConfig::TAGLIB)
tw_add_gtest(test_write_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_write_engine.cpp LIBS audio engine writefixtures)
tw_add_gtest(test_tag_fields SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tag_fields.cpp LIBS audio)
