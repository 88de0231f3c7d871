# Installation layout (cmake --install build/release --prefix PREFIX):
#
#   PREFIX/lib/krwml/cgi-bin/            the program's directory: read-only for the web server
#       krwmlflash.exe
#       krwmldata/app                    configuration: installed only where none exists
#       krwmldata/app.dist               the defaults it starts from, replaced by every install
#       krwmlpage/<lang>/, krwmllocal/<lang>/   templates, catalogues and messages
#       krwmlsharepath                   share=KRWML_SHARE_DIR
#   KRWML_SHARE_DIR (default /var/lib/krwml/)   what the web server writes: sessions, tmp/,
#                                        user/, db/ (made by `krwmladmin init`)
#   PREFIX/bin/krwmladmin                installation and maintenance tool
#   PREFIX/share/krwml/dist/db/          the database schema that `krwmladmin init` uses
#   PREFIX/share/krwml/htdocs/           the document root's files (krwmlroot/):
#       krwmlroot/ruffle/                the Flash player, fetched with npm (player/)
#       krwmlroot/flash/krwmlflash.swf   the suite's Flash client: not built here, copied in
#                                        from the client's own release
#   PREFIX/share/krwml/deploy/           lighttpd, nginx and Apache httpd configuration: templates
#                                        (*.in), and site/: snippets filled in with these paths
include(GNUInstallDirs)
set(KRWML_SHARE_DIR "/var/lib/krwml/" CACHE PATH "Directory the web server writes into")
set(krwml_program_dir ${CMAKE_INSTALL_LIBDIR}/krwml/cgi-bin)

install(TARGETS krwmlflash DESTINATION ${krwml_program_dir})
install(DIRECTORY dist/krwmldata dist/krwmlpage dist/krwmllocal DESTINATION ${krwml_program_dir}
        PATTERN "share" EXCLUDE REGEX "/krwmldata/app$" EXCLUDE)
# The configuration holds the operator's settings (database, passwords, document root): a
# reinstall or an upgrade keeps it and brings the new defaults beside it as app.dist.
install(FILES dist/krwmldata/app DESTINATION ${krwml_program_dir}/krwmldata RENAME app.dist)
install(CODE "set(config \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${krwml_program_dir}/krwmldata/app\")
              if(EXISTS \"\${config}\")
                message(STATUS \"Kept: \${config} (the defaults are in app.dist beside it)\")
              else()
                message(STATUS \"Installing: \${config}\")
                file(COPY_FILE \"\${config}.dist\" \"\${config}\")
              endif()")
install(CODE "file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${krwml_program_dir}/krwmlsharepath\"
                   \"share=${KRWML_SHARE_DIR}\\n\")")
install(DIRECTORY dist/krwmldata/share DESTINATION ${CMAKE_INSTALL_DATADIR}/krwml/dist/krwmldata)
install(TARGETS krwmladmin DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY dist/db DESTINATION ${CMAKE_INSTALL_DATADIR}/krwml/dist)
install(DIRECTORY dist/htdocs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/krwml/htdocs)
install(FILES deploy/lighttpd.conf.in deploy/lighttpd-fastcgi.conf.in deploy/nginx-krwml.conf.in
              deploy/apache-krwml.conf deploy/apache-krwml-fcgi.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/krwml/deploy)
# The snippets for a web server's own configuration (site/), filled in with this installation's
# paths and the responders' socket (the krwml.socket unit's), into deploy/site/.
set(KRWML_SOCKET "/run/krwml/krwmlflash.sock" CACHE FILEPATH "FastCGI socket of the responders")
install(CODE "include(\"${CMAKE_CURRENT_LIST_DIR}/site/fill.cmake\")
  krwml_fill_site_snippets(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/krwml/deploy/site\"
    \"\${CMAKE_INSTALL_PREFIX}/${krwml_program_dir}\"
    \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/krwml/htdocs\"
    \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/krwml/deploy\" \"${KRWML_SOCKET}\")")

include(${CMAKE_CURRENT_LIST_DIR}/player/player.cmake)
