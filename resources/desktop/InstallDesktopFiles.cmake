# Part of `cmake --install`: writes the desktop entry and the D-Bus service
# naming the program where this install puts it. The prefix of the install
# (--prefix) may differ from the one the build was configured with, and the
# desktop shows no entry whose program is not found. DESTDIR only stages the
# files: the path written in them is the one the program will run from.
# Set before it runs: OSTREL_DESKTOP_SOURCE_DIR, OSTREL_INSTALL_BINDIR,
# OSTREL_INSTALL_DATADIR (as GNUInstallDirs has them).
set(program "${OSTREL_INSTALL_BINDIR}/ostrel-sendral")
if(NOT IS_ABSOLUTE "${program}")
  set(program "${CMAKE_INSTALL_PREFIX}/${program}")
endif()
set(data "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${OSTREL_INSTALL_DATADIR}")

function(ostrel_install_text destination text)
  message(STATUS "Installing: ${destination}")
  file(WRITE "${destination}" "${text}")
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${destination}" PARENT_SCOPE)
endfunction()

# Both files split their Exec line as a shell would: the path goes in double
# quotes, with the characters that stay special there escaped, so that a
# prefix with spaces or quotes names one program. Both also read a
# backslash in a value as an escape of their own, and a desktop entry's
# Exec line reads "%" as a field code.
string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" escaped "${program}")
string(REPLACE "\\" "\\\\" service_exec "\"${escaped}\"")
string(REPLACE "%" "%%" entry_exec "${service_exec}")

file(READ "${OSTREL_DESKTOP_SOURCE_DIR}/com.tindlewick.OstrelSendral.desktop" entry)
string(REPLACE "\nExec=ostrel-sendral " "\nExec=${entry_exec} " installed_entry "${entry}")
if(installed_entry STREQUAL entry)
  message(FATAL_ERROR "the desktop entry has no line Exec=ostrel-sendral")
endif()
ostrel_install_text("${data}/applications/com.tindlewick.OstrelSendral.desktop" "${installed_entry}")

file(READ "${OSTREL_DESKTOP_SOURCE_DIR}/com.tindlewick.OstrelSendral.service.in" service)
string(REPLACE "@OSTREL_PROGRAM@" "${service_exec}" service "${service}")
ostrel_install_text("${data}/dbus-1/services/com.tindlewick.OstrelSendral.service" "${service}")
