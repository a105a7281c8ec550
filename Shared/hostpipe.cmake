# The daemon's writer of the host tray application's plug-in API.
target_sources(shared_hostpipe PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TolvexinMessageClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TolvexinMessageClient.h)
target_link_libraries(shared_hostpipe PUBLIC shared_messaging Qt6::Core Qt6::Network Qt6::Xml)
