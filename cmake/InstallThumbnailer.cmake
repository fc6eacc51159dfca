# Run at install time: writes the thumbnailer entry with the full path of the installed
# folvthumb, since a file manager may run it with a PATH that lacks the prefix.
foreach(var FOLV_THUMBNAILER_BINDIR FOLV_THUMBNAILER_DIR)
  if(IS_ABSOLUTE "${${var}}")
    set(_${var} "${${var}}")
  else()
    set(_${var} "${CMAKE_INSTALL_PREFIX}/${${var}}")
  endif()
endforeach()
file(READ "${FOLV_THUMBNAILER_SOURCE}" _entry)
# The entry's keys follow its group header, so each starts a line.
foreach(key TryExec Exec)
  string(REPLACE "\n${key}=folvthumb" "\n${key}=${_FOLV_THUMBNAILER_BINDIR}/folvthumb" _entry
    "${_entry}")
endforeach()
set(_target "${_FOLV_THUMBNAILER_DIR}/folvane.thumbnailer")
message(STATUS "Installing: $ENV{DESTDIR}${_target}")
file(WRITE "$ENV{DESTDIR}${_target}" "${_entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_target}")
