# Platform shims, conversions, the engine log, locks and text utilities.
target_sources(foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConvertUTF.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WideChar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CocoaUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/escapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textutil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connect2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TempHome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random.cpp
)
target_link_libraries(foundation PUBLIC platform)
