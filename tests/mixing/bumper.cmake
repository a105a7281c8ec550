# Tests of the bumpers a mix slips in between its songs.
tw_add_gtest(test_mixing_bumper
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_bumper.cpp
  LIBS engine expr mixing audio testfakeformat testfakes)
