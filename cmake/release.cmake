# The release: one date for the build, reproducible output, the installed
# files and the packages. Included once from the top-level CMakeLists.txt.

# --- The date that stands for "now" -----------------------------------------
# Wherever a build or a package would record the time, it records the time of
# the last commit instead (SOURCE_DATE_EPOCH, as reproducible builds expect);
# a source tree without git takes the date of its newest changelog entry.

# Days from 1970-01-01 to the date `y`-`m`-`d` of the Gregorian calendar.
function(zumarok_days_from_civil y m d out)
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR mp "${m} + 9")
  else()
    math(EXPR mp "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

set(ZUMAROK_EPOCH "")
if("$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(ZUMAROK_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
endif()
if(NOT ZUMAROK_EPOCH AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE commit_time
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_failed)
    if(NOT git_failed AND commit_time MATCHES "^[0-9]+$")
      set(ZUMAROK_EPOCH "${commit_time}")
    endif()
  endif()
endif()
file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" newest REGEX "^## \\[[0-9.]+\\] - [0-9]+-[0-9]+-[0-9]+" LIMIT_COUNT 1)
if(NOT newest MATCHES "^## \\[${PROJECT_VERSION}\\] - ")
  message(FATAL_ERROR "CHANGELOG.md's newest entry is not for version ${PROJECT_VERSION}: ${newest}")
endif()
string(REGEX MATCH "([0-9]+)-0*([0-9]+)-0*([0-9]+)" _ "${newest}")
zumarok_days_from_civil(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} newest_day)
if(NOT ZUMAROK_EPOCH)
  # Noon of the release day.
  math(EXPR ZUMAROK_EPOCH "${newest_day} * 86400 + 43200")
endif()
# string(TIMESTAMP) and CPack take the time from here.
set(ENV{SOURCE_DATE_EPOCH} "${ZUMAROK_EPOCH}")
string(TIMESTAMP ZUMAROK_DATE "%B %Y" UTC)

# --- Settings a packager may give ---------------------------------------------
set(ZUMAROK_MAINTAINER "zumarok developers <developers@zumarok.org>" CACHE STRING
  "Maintainer of the Debian package: Name <address>")
if(NOT ZUMAROK_MAINTAINER MATCHES "^[^<>\n\r]+ <[^<>@ \n\r]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+>$")
  message(FATAL_ERROR "ZUMAROK_MAINTAINER must be one line 'Name <user@host.domain>', not '${ZUMAROK_MAINTAINER}'")
endif()
if(ZUMAROK_MAINTAINER MATCHES "@(localhost|example\\.(com|org|net))>$")
  message(FATAL_ERROR "ZUMAROK_MAINTAINER needs a real mail host, not '${ZUMAROK_MAINTAINER}'")
endif()

# --- Generated documents --------------------------------------------------
set(doc_dir "${PROJECT_BINARY_DIR}/doc")
file(MAKE_DIRECTORY "${doc_dir}")
configure_file("${PROJECT_SOURCE_DIR}/man/zumarok.1.in" "${doc_dir}/zumarok.1" @ONLY)

# The Debian changelog, from CHANGELOG.md: each release an entry, each list
# item a "*" line, its folded lines indented under it.
set(debian_changelog "")
set(entry "")
set(entry_version "")
set(entry_date "")
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(day_names Thu Fri Sat Sun Mon Tue Wed)
macro(zumarok_close_entry)
  if(entry_version)
    string(REGEX MATCH "([0-9]+)-0*([0-9]+)-0*([0-9]+)" _ "${entry_date}")
    set(y ${CMAKE_MATCH_1})
    set(m ${CMAKE_MATCH_2})
    set(d ${CMAKE_MATCH_3})
    zumarok_days_from_civil(${y} ${m} ${d} days)
    math(EXPR weekday "${days} % 7")
    math(EXPR month_index "${m} - 1")
    list(GET day_names ${weekday} day_name)
    list(GET month_names ${month_index} month_name)
    if(d LESS 10)
      set(d "0${d}")
    endif()
    # The newest entry is dated at the build's time when that falls on its
    # day, else at noon; older ones at midnight, so that each entry is newer
    # than the one before even when two releases share a day.
    set(time "00:00:00")
    if(entry_version STREQUAL PROJECT_VERSION)
      math(EXPR epoch_day "${ZUMAROK_EPOCH} / 86400")
      if(epoch_day EQUAL days)
        math(EXPR seconds "${ZUMAROK_EPOCH} % 86400")
        math(EXPR hh "${seconds} / 3600")
        math(EXPR mm "${seconds} % 3600 / 60")
        math(EXPR ss "${seconds} % 60")
        foreach(part hh mm ss)
          if(${part} LESS 10)
            set(${part} "0${${part}}")
          endif()
        endforeach()
        set(time "${hh}:${mm}:${ss}")
      else()
        set(time "12:00:00")
      endif()
    endif()
    string(APPEND debian_changelog "zumarok (${entry_version}) unstable; urgency=medium\n\n${entry}\n"
      " -- ${ZUMAROK_MAINTAINER}  ${day_name}, ${d} ${month_name} ${y} ${time} +0000\n\n")
  endif()
  set(entry "")
endmacro()
file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" changelog_lines ENCODING UTF-8)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## \\[([0-9.]+)\\] - ([0-9-]+)")
    set(next_version ${CMAKE_MATCH_1})
    set(next_date ${CMAKE_MATCH_2})
    zumarok_close_entry()
    set(entry_version ${next_version})
    set(entry_date ${next_date})
  elseif(entry_version AND line MATCHES "^### (.+)")
    string(APPEND entry "  [ ${CMAKE_MATCH_1} ]\n")
  elseif(entry_version AND line MATCHES "^- (.+)")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
  elseif(entry_version AND line MATCHES "^  +(.+)")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
zumarok_close_entry()
file(WRITE "${doc_dir}/changelog" "${debian_changelog}")

# The license in Debian's machine-readable copyright format.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" license_lines ENCODING UTF-8)
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: zumarok\n\nFiles: *\nCopyright: 2026 the zumarok developers\nLicense: Expat\n")
string(APPEND copyright "")
set(in_text FALSE)
foreach(line IN LISTS license_lines)
  # The license text proper begins after its copyright line.
  if(in_text)
    if(line STREQUAL "")
      string(APPEND copyright " .\n")
    else()
      string(APPEND copyright " ${line}\n")
    endif()
  elseif(line MATCHES "^Copyright")
    set(in_text TRUE)
  endif()
endforeach()
string(REPLACE ";" "" copyright "${copyright}")
string(REGEX REPLACE "License: Expat\n \\.\n" "License: Expat\n" copyright "${copyright}")
file(WRITE "${doc_dir}/copyright" "${copyright}")

# Compressed as Debian wants them; -n keeps names and times out.
find_program(ZUMAROK_GZIP gzip)
if(ZUMAROK_GZIP AND NOT WIN32)
  add_custom_command(OUTPUT "${doc_dir}/zumarok.1.gz" "${doc_dir}/changelog.gz"
    COMMAND "${ZUMAROK_GZIP}" -9nkf "${doc_dir}/zumarok.1" "${doc_dir}/changelog"
    DEPENDS "${doc_dir}/zumarok.1" "${doc_dir}/changelog" VERBATIM)
  add_custom_target(compressed_docs ALL DEPENDS "${doc_dir}/zumarok.1.gz" "${doc_dir}/changelog.gz")
endif()

# --- Installed files --------------------------------------------------------
include(GNUInstallDirs)
if(WIN32)
  # The Windows zip: zumarok.exe with the README, the license and the manual
  # as plain text, all in one folder.
  install(TARGETS zumarok RUNTIME DESTINATION .)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
  find_program(ZUMAROK_GROFF groff)
  if(ZUMAROK_GROFF)
    add_custom_command(OUTPUT "${doc_dir}/zumarok.txt"
      COMMAND "${ZUMAROK_GROFF}" -man -Tascii -P-cbou "${doc_dir}/zumarok.1" > "${doc_dir}/zumarok.txt"
      DEPENDS "${doc_dir}/zumarok.1" VERBATIM)
    add_custom_target(manual_text ALL DEPENDS "${doc_dir}/zumarok.txt")
    install(FILES "${doc_dir}/zumarok.txt" DESTINATION .)
  else()
    message(WARNING "groff not found: the Windows package has no manual")
  endif()
else()
  install(TARGETS zumarok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(ZUMAROK_GZIP)
    install(FILES "${doc_dir}/zumarok.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES "${doc_dir}/changelog.gz" "${doc_dir}/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES "${doc_dir}/zumarok.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES "${doc_dir}/changelog" "${doc_dir}/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()

# --- Packages -------------------------------------------------------------
set(CPACK_PACKAGE_NAME zumarok)
set(CPACK_PACKAGE_VENDOR "zumarok developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Intel HEX to binary image converter for EPROM emulators")
set(CPACK_PACKAGE_DESCRIPTION "zumarok prepares program images for an EPROM emulator. It reads an object
file in Intel HEX text (record types 00, 01 and 02), places every data byte
at its offset in a flat binary image of a chosen or automatic size, verifies
the record checksums and reports the address ranges. It writes the image
file and verifies it by reading it back.

It is meant for embedded engineers and people who keep old hardware running,
by hand or from make files and scripts: every fault is located as
file:line:column, and the exit status is 0 only for a verified image.")
set(CPACK_PACKAGE_CONTACT "${ZUMAROK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZUMAROK_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zumarok-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  # dpkg-shlibdeps knows only this machine's own libraries. The program needs
  # nothing but the C library (the C++ runtime is linked in), so the package
  # depends on libc6 of the newest symbol version the binary uses, read from
  # the binary when cpack runs (below).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME zumarok-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/_CPack_Packages/" "/bench/workloads/"
  "\\\\.deb$" "\\\\.tar\\\\.gz$" "\\\\.zip$")
# cpack runs as a process of its own: it is given the same date.
file(WRITE "${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake" "set(ENV{SOURCE_DATE_EPOCH} \"${ZUMAROK_EPOCH}\")\n")
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  file(APPEND "${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake" "
if(CPACK_GENERATOR STREQUAL \"DEB\")
  execute_process(COMMAND \"${CMAKE_OBJDUMP}\" -T \"${PROJECT_BINARY_DIR}/zumarok\"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"cannot read the symbols of ${PROJECT_BINARY_DIR}/zumarok\")
  endif()
  string(REGEX MATCHALL \"GLIBC_[0-9]+(\\\\.[0-9]+)+\" versions \"\${symbols}\")
  set(newest 2.0)
  foreach(version IN LISTS versions)
    string(REPLACE GLIBC_ \"\" version \"\${version}\")
    if(version VERSION_GREATER newest)
      set(newest \"\${version}\")
    endif()
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS \"libc6 (>= \${newest})\")
endif()
")
endif()
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake")
include(CPack)
