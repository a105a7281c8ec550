# Song orders, the song collector of mixes and the list generators.
target_sources(engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SongCollector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SongOrder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListGenerators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EnginePlaylists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineMixHooks.cpp
)
