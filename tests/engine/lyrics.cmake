# Tests of the lyrics analysis, the word index and the lyric distances.
tw_add_gtest(test_lyrics
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_lyrics_parser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_lyrics_index.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_lyric_distance.cpp
  LIBS engine mixing audio testfakeformat testfakes)
