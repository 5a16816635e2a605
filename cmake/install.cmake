# The installed desktop game: executable, man page, menu entry, icons,
# AppStream metainfo and bash completion. The icons and the store
# screenshot come from the game's own screens, drawn by the headless runner
# at build time.
include(GNUInstallDirs)

# Debian keeps games in /usr/games and /usr/local/games.
set(BUDKEEP_INSTALL_BINDIR "games" CACHE STRING
    "Where the executable is installed, relative to the prefix (or absolute)")
set(BUDKEEP_APP_ID invalid.budkeep.budkeep)
set(BUDKEEP_ICON_SIZES 16 32 48 64 128 256)

# Only the palette of the hosts: the tool is not rebuilt for every host edit.
add_executable(mkart tools/mkart.cpp src/host/screen/palette.cpp)
target_include_directories(mkart PRIVATE src)
target_link_libraries(mkart PRIVATE PkgConfig::PNG)

set(ART_DIR ${CMAKE_BINARY_DIR}/art)
set(ART_ICONS)
foreach(size ${BUDKEEP_ICON_SIZES})
  list(APPEND ART_ICONS ${ART_DIR}/${size}.png)
endforeach()
# The run's own data folder, so a build never reaches the real home folder.
add_custom_command(
  OUTPUT ${ART_DIR}/plant.png ${ART_DIR}/battle.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ART_DIR}/data
  COMMAND $<TARGET_FILE:budkeep> --headless --keys ${CMAKE_SOURCE_DIR}/dist/art.keys
          --seed 1 --time 12:00:00 --max-time 600 --data-dir data
  WORKING_DIRECTORY ${ART_DIR}
  DEPENDS budkeep ${CMAKE_SOURCE_DIR}/dist/art.keys
  COMMENT "Playing the first battle for the icon and the screenshot"
  VERBATIM)
add_custom_command(
  OUTPUT ${ART_ICONS}
  COMMAND mkart icon ${ART_DIR}/plant.png ${ART_DIR} ${BUDKEEP_ICON_SIZES}
  DEPENDS mkart ${ART_DIR}/plant.png
  COMMENT "Making the icons"
  VERBATIM)
# The window's default scale: what a player sees.
add_custom_command(
  OUTPUT ${ART_DIR}/screenshot.png
  COMMAND mkart scale 2 ${ART_DIR}/battle.png ${ART_DIR}/screenshot.png
  DEPENDS mkart ${ART_DIR}/battle.png
  COMMENT "Making the screenshot"
  VERBATIM)
add_custom_target(art ALL DEPENDS ${ART_ICONS} ${ART_DIR}/screenshot.png)

install(TARGETS budkeep RUNTIME DESTINATION ${BUDKEEP_INSTALL_BINDIR})
install(FILES dist/budkeep.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES dist/budkeep.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME ${BUDKEEP_APP_ID}.metainfo.xml)
install(FILES dist/budkeep.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME budkeep)
foreach(size ${BUDKEEP_ICON_SIZES})
  install(FILES ${ART_DIR}/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME budkeep.png)
endforeach()

# The menu entry names the executable by its full path, worked out when
# installing, so `cmake --install --prefix` elsewhere is honoured and a
# prefix off the session's PATH (~/.local, say) still starts.
string(CONFIGURE [[
  set(bindir "@BUDKEEP_INSTALL_BINDIR@")
  if(NOT IS_ABSOLUTE "${bindir}")
    set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
  endif()
  set(dest "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/applications/budkeep.desktop")
  file(READ "@CMAKE_SOURCE_DIR@/dist/budkeep.desktop" entry)
  string(REPLACE "\nExec=budkeep\n" "\nExec=${bindir}/budkeep\n" entry "${entry}")
  string(REPLACE "\nExec=budkeep --resume\n" "\nExec=${bindir}/budkeep --resume\n" entry "${entry}")
  message(STATUS "Installing: $ENV{DESTDIR}${dest}")
  file(WRITE "$ENV{DESTDIR}${dest}" "${entry}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
]] desktop_code @ONLY)
install(CODE "${desktop_code}")
