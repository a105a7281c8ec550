# Tests of the library: its lists, adding music and tag synchronisation,
# calibration and profiles.
tw_add_gtest(test_library
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_library_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_library_add.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_library_calibration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_library_views.cpp
  LIBS engine mixing audio testfakeformat testfakes)
