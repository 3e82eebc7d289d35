# The release: a self-extracting installer "Quorvel-{version}-{platform}.run"
# made with makeself from what `cmake --install` installs, and the update
# manifest latest.json that describes it. Built on request:
#   cmake --build build --target release-installer
include(GNUInstallDirs)
install(TARGETS quorvel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(MAKESELF_PROGRAM makeself)
set(QUORVEL_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(QUORVEL_RELEASE_INSTALLER ${QUORVEL_RELEASE_DIR}/Quorvel-${QUORVEL_APP_VERSION}-${QUORVEL_UPDATE_PLATFORM}.run)
set(QUORVEL_RELEASE_MANIFEST ${QUORVEL_RELEASE_DIR}/latest.json)
set(_release_stage ${CMAKE_BINARY_DIR}/release-stage)

if(MAKESELF_PROGRAM)
  add_custom_command(
    OUTPUT ${QUORVEL_RELEASE_INSTALLER} ${QUORVEL_RELEASE_MANIFEST}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_release_stage}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_release_stage}/files --strip
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/scripts/release/install.sh ${_release_stage}/install.sh
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_RELEASE_DIR}
    COMMAND ${MAKESELF_PROGRAM} --quiet --tar-quietly --nox11 --noprogress --keep-umask --sha256 ${_release_stage}
            ${QUORVEL_RELEASE_INSTALLER} "Quorvel ${QUORVEL_APP_VERSION}" sh ./install.sh
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/write-update-manifest.sh ${QUORVEL_RELEASE_INSTALLER}
            ${QUORVEL_UPDATE_BASE_URL} ${QUORVEL_RELEASE_MANIFEST}
    DEPENDS quorvel quorvel-cli app-icons ${PROJECT_SOURCE_DIR}/scripts/release/install.sh
            ${PROJECT_SOURCE_DIR}/scripts/write-update-manifest.sh ${PROJECT_SOURCE_DIR}/legal/EULA
    COMMENT "Packing the release installer"
    VERBATIM)
  add_custom_target(release-installer DEPENDS ${QUORVEL_RELEASE_INSTALLER} ${QUORVEL_RELEASE_MANIFEST})
else()
  message(STATUS "makeself not found: no release-installer target")
endif()
