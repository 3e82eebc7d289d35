# The download site the desktop program checks for updates, fixed at build
# time. The default lies under the reserved ".invalid" domain, so that no
# build contacts a host that nobody controls; a release build sets the real
# site.
set(QUORVEL_UPDATE_BASE_URL "https://downloads.quorvel.invalid/downloads/" CACHE STRING
    "Base address of the update download site, https://host[:port]/downloads/")

if(NOT QUORVEL_UPDATE_BASE_URL MATCHES "^https://[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*(:([0-9]+))?/downloads/$")
  message(FATAL_ERROR "QUORVEL_UPDATE_BASE_URL must have the form https://host[:port]/downloads/, "
                      "found \"${QUORVEL_UPDATE_BASE_URL}\"")
endif()
if(DEFINED CMAKE_MATCH_5 AND NOT CMAKE_MATCH_5 STREQUAL "")
  if(CMAKE_MATCH_5 LESS 1 OR CMAKE_MATCH_5 GREATER 65535 OR CMAKE_MATCH_5 MATCHES "^0")
    message(FATAL_ERROR "QUORVEL_UPDATE_BASE_URL has an invalid port: \"${QUORVEL_UPDATE_BASE_URL}\"")
  endif()
endif()

# The platform name that manifests and installers carry: "linux-" and the
# machine's architecture as the system names it.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _quorvel_machine)
if(_quorvel_machine STREQUAL "amd64")
  set(_quorvel_machine "x86_64")
endif()
set(QUORVEL_UPDATE_PLATFORM "linux-${_quorvel_machine}")
