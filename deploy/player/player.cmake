# The Flash player the entry page loads (Ruffle: a script and its WebAssembly), fetched with npm
# at the version and integrity pinned in package-lock.json beside this file, laid out in the
# build tree as htdocs/krwmlroot/ruffle/ and installed under the document root. Its files are
# never committed; the page loads them from this server only.
option(KRWML_PLAYER "Fetch the Flash player with npm and install it under the document root" ON)
if(NOT KRWML_PLAYER)
  return()
endif()

find_program(KRWML_NPM npm)
if(NOT KRWML_NPM)
  message(FATAL_ERROR "npm is needed to fetch the Flash player (scripts/install-deps.sh installs "
                      "it); configure with -DKRWML_PLAYER=OFF to build without the player")
endif()

set(KRWML_PLAYER_DIR ${CMAKE_BINARY_DIR}/htdocs/krwmlroot/ruffle)
set(player_stamp ${CMAKE_BINARY_DIR}/player/fetched.stamp)
add_custom_command(
  OUTPUT ${player_stamp}
  COMMAND ${CMAKE_COMMAND} -DNPM=${KRWML_NPM} -DPACKAGE_DIR=${CMAKE_CURRENT_LIST_DIR}
          -DWORK_DIR=${CMAKE_BINARY_DIR}/player -DPLAYER_DIR=${KRWML_PLAYER_DIR}
          -DSTAMP=${player_stamp} -P ${CMAKE_CURRENT_LIST_DIR}/fetch.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/package.json ${CMAKE_CURRENT_LIST_DIR}/package-lock.json
          ${CMAKE_CURRENT_LIST_DIR}/fetch.cmake
  COMMENT "Fetching the Flash player with npm (pinned in deploy/player/package-lock.json)"
  VERBATIM)
add_custom_target(krwmlplayer ALL DEPENDS ${player_stamp})

install(DIRECTORY ${KRWML_PLAYER_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/krwml/htdocs/krwmlroot)
