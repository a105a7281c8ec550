# The mix engine and the rules of its song collector.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CollectorRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BumperInserter.cpp
)
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MixFunctions.cpp
)
