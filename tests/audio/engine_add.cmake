# A library adding real MP3 files made and tagged at test time.
tw_add_gtest(test_audio_engine_add
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_add.cpp
  LIBS engine audiotestfixtures PkgConfig::TAGLIB)
