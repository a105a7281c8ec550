# Shared plug-in utilities: folders and environment names, window helpers,
# locale detection and translations, the wait-cursor guard.
target_sources(pluginapi PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KxEnvironment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KxWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KxLocale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KxTranslations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAutoStopTimer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KxLabels.cpp
)
target_link_libraries(pluginapi PUBLIC Qt6::Gui Qt6::Widgets)

# kx_add_catalogues(<target> <resource name> <.ts files...>)
# Compiles the .ts files with lrelease at build time and compiles the
# catalogues into <target> as the resource tree <resource name> in the folder
# ":/translations" (a file foo-de.ts becomes ":/translations/foo-de.qm").
find_program(KX_LRELEASE NAMES lrelease lrelease-qt6
  HINTS /usr/lib/qt6/bin /usr/lib/x86_64-linux-gnu/qt6/bin REQUIRED)
function(kx_add_catalogues target resource)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${resource}_qm)
  set(qm_files)
  foreach(ts IN LISTS ARGN)
    get_filename_component(ts_abs ${ts} ABSOLUTE)
    get_filename_component(name ${ts} NAME_WE)
    set(qm ${out_dir}/${name}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${KX_LRELEASE} -silent ${ts_abs} -qm ${qm}
      DEPENDS ${ts_abs}
      COMMENT "Compiling catalogue ${name}"
      VERBATIM)
    list(APPEND qm_files ${qm})
  endforeach()
  qt_add_resources(${target} ${resource} PREFIX /translations BASE ${out_dir} FILES ${qm_files})
endfunction()

# Qt's own texts for the locales the plug-in supports, compiled in.
file(GLOB kx_qt_catalogues CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/translations/qt-*.ts)
kx_add_catalogues(pluginapi qt_translations ${kx_qt_catalogues})
