# CPack pre-build step of the Debian package: runs on the staged tree.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY})
set(bundle ${root}${CPACK_PACKAGING_INSTALL_PREFIX})
foreach(program tarnel tarnel-app)
  if(NOT EXISTS ${bundle}/${program})
    message(FATAL_ERROR "stage_deb: no executable at ${bundle}/${program}")
  endif()
endforeach()

execute_process(
  COMMAND ${CPACK_TARNEL_PYTHON} ${CPACK_TARNEL_PACKAGING_DIR}/patch_package_kind.py ${bundle}/tarnel-app DEB
  COMMAND_ERROR_IS_FATAL ANY)

# COPY_FILE, not INSTALL: the staged paths are final, and INSTALL would add DESTDIR.
file(MAKE_DIRECTORY ${root}/usr/share/applications)
file(COPY_FILE ${CPACK_TARNEL_PACKAGING_DIR}/tarnel.desktop ${root}/usr/share/applications/tarnel.desktop)
foreach(icon_size 32x32:32x32 128x128:128x128 128x128@2x:256x256)
  string(REPLACE ":" ";" icon_size ${icon_size})
  list(GET icon_size 0 icon)
  list(GET icon_size 1 size)
  file(MAKE_DIRECTORY ${root}/usr/share/icons/hicolor/${size}/apps)
  file(COPY_FILE ${CPACK_TARNEL_ICONS_DIR}/${icon}.png ${root}/usr/share/icons/hicolor/${size}/apps/tarnel.png)
endforeach()
