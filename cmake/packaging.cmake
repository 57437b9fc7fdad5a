# Installing: the binary, its manual page, completion for bash, zsh and fish, the licence and
# changelog, and a Debian package of them that lintian accepts and that two builds of one commit
# make byte for byte the same.
include(GNUInstallDirs)

set(MIRTH_MAINTAINER "mirth-lantern maintainers <maintainers@mirth-lantern.example>")

# The changelog names the version it ships; a package whose changelog disagrees with its control
# file is a broken package, so refuse to configure one.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _mirth_changelog_top LIMIT_COUNT 1)
if(NOT _mirth_changelog_top MATCHES "^mirth-lantern \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${_mirth_changelog_top}', "
                      "not with version ${PROJECT_VERSION}")
endif()

# Debian wants documentation compressed at the highest level and without the name and time
# stamp that gzip would otherwise put in the header (-n), so that rebuilding gives the same bytes.
find_program(MIRTH_GZIP gzip REQUIRED)
set(_mirth_gz_outputs)
foreach(pair "docs/mirth-lantern.1=mirth-lantern.1.gz" "packaging/changelog=changelog.gz")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 _in)
  list(GET pair 1 _out)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/${_out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
                     COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3\"" sh ${MIRTH_GZIP}
                             ${PROJECT_SOURCE_DIR}/${_in} ${PROJECT_BINARY_DIR}/doc/${_out}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${_in}
                     COMMENT "Compressing ${_in}"
                     VERBATIM)
  list(APPEND _mirth_gz_outputs ${PROJECT_BINARY_DIR}/doc/${_out})
endforeach()
add_custom_target(mirth-docs ALL DEPENDS ${_mirth_gz_outputs})

install(FILES ${PROJECT_BINARY_DIR}/doc/mirth-lantern.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/mirth-lantern.bash RENAME mirth-lantern
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES docs/mirth-lantern.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# zsh looks in different places for the system's packages and for a local install: Debian's zsh
# searches /usr/share/zsh/vendor-completions and /usr/local/share/zsh/site-functions, not the
# other way round. The prefix is only known when installing (cpack installs to /usr whatever the
# build was configured with), so the choice is made then. The lintian override only means
# something in the system's package.
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(MIRTH_ZSH_COMPLETIONS share/zsh/vendor-completions)
  else()
    set(MIRTH_ZSH_COMPLETIONS share/zsh/site-functions)
  endif()
]])
install(FILES docs/_mirth-lantern DESTINATION "\${MIRTH_ZSH_COMPLETIONS}")
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/lintian-overrides\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/lintian/overrides\"
         RENAME mirth-lantern PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirth-lantern)
set(CPACK_PACKAGE_CONTACT "${MIRTH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep database connection definitions from the terminal")
# The extended description; it must hold no double quote, which CPack's generated config
# mangles.
file(READ ${PROJECT_SOURCE_DIR}/packaging/description CPACK_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No Depends: the binary is static, and what it runs at times (getent from libc-bin, infocmp
# from ncurses-bin, sh) comes from essential packages that every Debian system has.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
# The package is for the machine the binary is built for: CPack would ask dpkg of the machine
# that builds, which names the wrong one in a cross build. dpkg-architecture turns the compiler's
# multiarch triplet (aarch64-linux-gnu) into Debian's name (arm64).
if(CMAKE_CROSSCOMPILING)
  if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    message(FATAL_ERROR "a cross build needs CMAKE_LIBRARY_ARCHITECTURE (see cmake/*.cmake) "
                        "to name its Debian architecture")
  endif()
  find_program(MIRTH_DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
  execute_process(COMMAND ${MIRTH_DPKG_ARCHITECTURE} -t${CMAKE_LIBRARY_ARCHITECTURE}
                          -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE _mirth_arch_status)
  if(NOT _mirth_arch_status EQUAL 0 OR NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(FATAL_ERROR "dpkg-architecture knows no Debian architecture for "
                        "${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_pre_build.cmake)
# Time stamps in the package come from the commit it is built from, read when cpack runs.
set(MIRTH_SOURCE_DIR ${PROJECT_SOURCE_DIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake.in
               ${PROJECT_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)
include(CPack)

# `cmake --build build --target deb` builds what is out of date and makes the package in
# build/package. cpack writes the members of the .deb with the modes its files get from the
# umask, so the target fixes the umask: two builds of one commit are the same bytes whoever runs
# them.
add_custom_target(deb
  COMMAND sh -c "umask 022 && exec \"$0\" --config \"$1\" -B \"$2\"" ${CMAKE_CPACK_COMMAND}
          ${PROJECT_BINARY_DIR}/CPackConfig.cmake ${PROJECT_BINARY_DIR}/package
  COMMENT "Making the Debian package in ${PROJECT_BINARY_DIR}/package"
  VERBATIM USES_TERMINAL)
add_dependencies(deb mirth-lantern mirth-docs)
