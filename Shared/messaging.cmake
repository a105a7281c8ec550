# Front-end messaging: message documents, the local-socket transport and the
# thread that hosts the server. The single-instance guard and the socket
# folder rules are a library of their own, so programs outside the daemon
# (the plug-in) can use them without pulling in the transport; the listener
# both sockets accept on lives there, too.
add_library(shared_singleinstance STATIC
  ${CMAKE_CURRENT_LIST_DIR}/UserSockets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserSockets.h
  ${CMAKE_CURRENT_LIST_DIR}/UserSocketListener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserSocketListener.h
  ${CMAKE_CURRENT_LIST_DIR}/EventRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventRun.h
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.h)
target_include_directories(shared_singleinstance PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(shared_singleinstance PROPERTIES AUTOMOC ON)
target_link_libraries(shared_singleinstance PUBLIC Qt6::Core Qt6::Network)

target_sources(shared_messaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MessageCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageCodec.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageFramer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageFramer.h
  ${CMAKE_CURRENT_LIST_DIR}/OVDMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVDMessage.h
  ${CMAKE_CURRENT_LIST_DIR}/OVDMessageClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVDMessageClient.h
  ${CMAKE_CURRENT_LIST_DIR}/OVDMessageServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVDMessageServer.h
  ${CMAKE_CURRENT_LIST_DIR}/OutgoingBudget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutgoingBudget.h
  ${CMAKE_CURRENT_LIST_DIR}/OpenFileLimit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenFileLimit.h
  ${CMAKE_CURRENT_LIST_DIR}/MessagingThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessagingThread.h)
target_link_libraries(shared_messaging PUBLIC shared_singleinstance
  Qt6::Core Qt6::Network Qt6::Xml)
