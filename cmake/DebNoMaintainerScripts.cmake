# Run by cpack once the Debian package is built (CPACK_POST_BUILD_SCRIPTS): takes out the
# postinst and postrm scripts that CPack writes for any shared library under /usr/lib. Ours in
# /usr/lib/vexmo/ are the program's own, found through its RPATH, so there is nothing to tell
# ldconfig, and the package needs no maintainer scripts. Only the control member is rewritten;
# the files and their checksums stay as CPack packed them.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(work ${CPACK_TOPLEVEL_DIRECTORY}/deb-control)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/control)
  execute_process(COMMAND ar x ${deb} control.tar.gz WORKING_DIRECTORY ${work}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND tar -xzf ../control.tar.gz WORKING_DIRECTORY ${work}/control
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT EXISTS ${work}/control/postinst AND NOT EXISTS ${work}/control/postrm)
    continue()
  endif()
  file(REMOVE ${work}/control/postinst ${work}/control/postrm)
  # Owned by root, in name order, with the time stamp of the control file: the same package
  # from the same sources.
  execute_process(
    COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner
            --mtime=${work}/control/control -cf ${work}/control.tar -C ${work}/control .
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND gzip -9 -n -f control.tar WORKING_DIRECTORY ${work}
                  COMMAND_ERROR_IS_FATAL ANY)
  # Replaced in place: dpkg wants debian-binary, control and data in this order.
  execute_process(COMMAND ar r ${deb} control.tar.gz WORKING_DIRECTORY ${work}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${work})
endforeach()
