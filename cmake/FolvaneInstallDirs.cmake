# Where an install puts things. The library and the plug-in live in a private folder; the
# launcher looks there, relative to its own folder, so any prefix works.
include(GNUInstallDirs)
set(FOLV_INSTALL_PRIVATEDIR "${CMAKE_INSTALL_LIBDIR}/folvane" CACHE STRING
  "Folder, under the prefix, of FOLVANE.DLL and folx2011.arx")
set(FOLV_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/folvane")
cmake_path(ABSOLUTE_PATH FOLV_INSTALL_PRIVATEDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
  OUTPUT_VARIABLE _folv_private_full)
file(RELATIVE_PATH FOLV_PRIVATEDIR_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}"
  "${_folv_private_full}")

# A program that finds its companion module beside itself lives in the private folder, and
# bin/ gets a relative link to it (its own folder is read through the link's target).
function(folv_install_private_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${FOLV_INSTALL_PRIVATEDIR})
  install(CODE "
    set(_bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bindir}\")
    file(CREATE_LINK \"${FOLV_PRIVATEDIR_FROM_BINDIR}/${target}\" \"\${_bindir}/${target}\"
      SYMBOLIC)
  ")
endfunction()

# An installed library knows its install by the data folder at this place beside it.
cmake_path(ABSOLUTE_PATH FOLV_INSTALL_DATADIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
  OUTPUT_VARIABLE _folv_data_full)
file(RELATIVE_PATH FOLV_DATADIR_FROM_PRIVATEDIR "${_folv_private_full}" "${_folv_data_full}")
