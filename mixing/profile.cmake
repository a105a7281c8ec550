# The profile collector of artist, album and playlist mixes.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProfileCollector.cpp
)
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProfileMixEngine.cpp
)
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProfileConversions.cpp
)
