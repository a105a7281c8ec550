# The plug-in application `lanePilot`: its classes in the `qosplugin` library
# (with the compiled-in catalogues), and the program.
add_library(qosplugin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CQosPlugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQosPlugin.h
  ${CMAKE_CURRENT_LIST_DIR}/QosNotifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QosNotifier.h
  ${CMAKE_CURRENT_LIST_DIR}/QosSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QosSettings.h
)
set_target_properties(qosplugin PROPERTIES AUTOMOC ON)
target_include_directories(qosplugin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qosplugin PUBLIC qosrouter pluginapi Qt6::Core Qt6::Network Qt6::Xml Qt6::Gui Qt6::Widgets)

file(GLOB qosplugin_catalogues CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/translations/qosPlugin-*.ts)
if(qosplugin_catalogues)
  kx_add_catalogues(qosplugin qosplugin_translations ${qosplugin_catalogues})
endif()

add_executable(lanePilot ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
set_target_properties(lanePilot PROPERTIES AUTOMOC ON)
target_link_libraries(lanePilot PRIVATE qosplugin shared_singleinstance)
