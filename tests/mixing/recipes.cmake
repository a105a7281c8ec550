# Tests of spices, recipes, DJs and the recipe book.
add_library(test_recipe_spices STATIC ${CMAKE_CURRENT_LIST_DIR}/RecipeTestSpices.cpp)
target_link_libraries(test_recipe_spices PUBLIC mixing)
target_include_directories(test_recipe_spices PUBLIC ${CMAKE_CURRENT_LIST_DIR})

tw_add_gtest(test_mixing_recipe_book
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_recipe_book.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_dj_attribute_fuzz.cpp
  LIBS test_recipe_spices engine mixing audio testfakeformat testfakes)

tw_add_gtest(test_mixing_spice_rack
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_spice_rack.cpp
  LIBS test_recipe_spices engine mixing)

tw_add_gtest(test_mixing_recipe
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_recipe.cpp
  LIBS test_recipe_spices engine mixing)

tw_add_gtest(test_mixing_dj_export
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_dj_export.cpp
  LIBS engine mixing Qt6::Core)

tw_add_gtest(test_mixing_wexa_djs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_wexa_djs.cpp
    ${CMAKE_SOURCE_DIR}/tests/lookup/LookupFixture.cpp
  LIBS mixing lookupclient lookupstandin testfakes)
