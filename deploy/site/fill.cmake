# Fills in the web-server snippets of this folder with the paths of the installation. Run at
# install time (install(CODE) in deploy/install.cmake), so that `cmake --install --prefix`
# counts; the snippets land in DEST with no placeholder left.
function(krwml_fill_site_snippets DEST PROGRAM_DIR DOC_ROOT DEPLOY_DIR SOCKET)
  get_filename_component(PROGRAM_PARENT ${PROGRAM_DIR} DIRECTORY)
  foreach(name lighttpd-krwml.conf apache-krwml.conf nginx-krwml.conf)
    message(STATUS "Installing: ${DEST}/${name}")
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.in ${DEST}/${name} @ONLY)
  endforeach()
endfunction()
