# Spices, recipes, DJs and the recipe book that reads DJ and recipe files.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Spice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpiceRack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InputControls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Recipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DJ.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DJExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecipeBook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MixEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Distances.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExpressionRecipeFilter.cpp
)
