# Plug-in XML API: message object model and its reader.
target_sources(pluginapi PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PluginApiDefinition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlEndScanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NParserTexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NParserMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NParserMessages.cpp
)
