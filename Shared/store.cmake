# The daemon's store: paths, database with schema and upgrades, transactions,
# row objects, settings, library queries, taggers and track rows.
target_sources(shared_store PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ovddir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ovddir.h
  ${CMAKE_CURRENT_LIST_DIR}/ovdtransaction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ovdtransaction.h
  ${CMAKE_CURRENT_LIST_DIR}/abstractdbobject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/abstractdbobject.h
  ${CMAKE_CURRENT_LIST_DIR}/globalsettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/globalsettings.h
  ${CMAKE_CURRENT_LIST_DIR}/ovddatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ovddatabase.h
  ${CMAKE_CURRENT_LIST_DIR}/ovdpreparedquery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ovdpreparedquery.h
  ${CMAKE_CURRENT_LIST_DIR}/ovdtagger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ovdtagger.h
  ${CMAKE_CURRENT_LIST_DIR}/ovdtrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ovdtrack.h
  ${CMAKE_CURRENT_LIST_DIR}/ovddjschedule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ovddjschedule.h
)
target_link_libraries(shared_store PUBLIC Qt6::Core Qt6::Sql PkgConfig::TAGLIB)
