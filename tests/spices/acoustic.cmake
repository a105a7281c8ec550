# Tests of the acoustic ranking and the catalogue it is installed through.
tw_add_gtest(test_spices_acoustic
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_acoustic_distance.cpp
  LIBS spices mixing expr engine)

tw_add_gtest(test_spices_dj_file_fuzz
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_dj_file_fuzz.cpp
  LIBS spices mixing expr engine)

tw_add_gtest(test_spices_distances
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_distances.cpp
  LIBS spices mixing expr engine)
