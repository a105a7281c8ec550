# Background processing: the job queues and workers, the job kinds, the
# bridge to the outside analyser program and the start of processing.
target_sources(audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/JobSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChildProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrxCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartProcessing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LookupClientCalls.cpp
)
# The network step calls the look-up client, which stands on the library;
# all are static, so the cycle links.
target_link_libraries(audio PUBLIC lookupclient)
