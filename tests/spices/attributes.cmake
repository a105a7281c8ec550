# Tests of the attribute spices, their jars and the artist comparison
# distances, over small libraries built in the tests.
tw_add_gtest(test_spices_attributes
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_attribute_spices.cpp
  LIBS spices mixing expr engine)

tw_add_gtest(test_spices_attribute_mix
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_attribute_mix.cpp
  LIBS spices mixing engine audio testfakeformat testfakes)
