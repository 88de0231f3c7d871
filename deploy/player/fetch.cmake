# Fetches the Flash player package with `npm ci` (which checks every file against the integrity
# recorded in package-lock.json) and copies what a browser loads into PLAYER_DIR.
#   cmake -DNPM=... -DPACKAGE_DIR=... -DWORK_DIR=... -DPLAYER_DIR=... -DSTAMP=... -P fetch.cmake
file(REMOVE_RECURSE ${WORK_DIR} ${PLAYER_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${PACKAGE_DIR}/package.json ${PACKAGE_DIR}/package-lock.json DESTINATION ${WORK_DIR})
execute_process(
  COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund --no-update-notifier --loglevel=error
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE npm_result)
if(NOT npm_result EQUAL 0)
  message(FATAL_ERROR "Fetching the Flash player failed (npm ci exited with ${npm_result}). "
                      "It needs the npm registry (or a filled npm cache); the version and "
                      "integrity are pinned in ${PACKAGE_DIR}/package-lock.json.")
endif()

# The script, its chunks and WebAssembly, and the licences; source maps and the package's
# own metadata stay behind.
set(package ${WORK_DIR}/node_modules/@ruffle-rs/ruffle)
file(GLOB served ${package}/*.js ${package}/*.wasm ${package}/LICENSE*)
if(NOT EXISTS ${package}/ruffle.js)
  message(FATAL_ERROR "The fetched Flash player package has no ruffle.js: ${package}")
endif()
file(COPY ${served} DESTINATION ${PLAYER_DIR})
file(TOUCH ${STAMP})
