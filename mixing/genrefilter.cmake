# The genre filter that every mix applies to its candidates.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GenreFilter.cpp
)
