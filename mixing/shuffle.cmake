# Orderings of a mix's result.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Shuffle.cpp
)
