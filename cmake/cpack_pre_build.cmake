# Run by cpack between installing into its staging tree and packing it. Directories made while
# installing take the umask of whoever builds; the package gives them all 0755, so that another
# umask neither changes the bytes nor ships a directory that other users cannot enter.
file(GLOB_RECURSE _mirth_dirs LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_mirth_path IN LISTS _mirth_dirs)
  if(IS_DIRECTORY "${_mirth_path}" AND NOT IS_SYMLINK "${_mirth_path}")
    file(CHMOD "${_mirth_path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
