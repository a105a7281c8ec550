# The genre filter of mixes, the library's mix filter and their loaders.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GenreFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilterFromText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResetFilter.cpp
)
