# Tests of recipe mixes through the mix engine.
tw_add_gtest(test_spices_recipe_mix
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_recipe_mix.cpp
  LIBS spices mixing engine audio testfakeformat testfakes)

tw_add_gtest(test_spices_recipe_filters
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_recipe_filters.cpp
  LIBS spices mixing engine audio testfakeformat testfakes)

tw_add_gtest(test_spices_profile_recipe_mix
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_profile_recipe_mix.cpp
  LIBS spices mixing engine audio testfakeformat testfakes)
