# Writes the version note that GetVersionString reads back from an ELF executable.
# The note (section ".note.tessivane", owner "Tessivane", type 1) carries NUL-terminated
# key/value pairs, the same keys a Windows version resource uses.
math(EXPR _minor "${PROJECT_VERSION_MINOR} + 0")
if(_minor LESS 10)
    set(_minor "0${_minor}")
endif()
set(TESSIVANE_FILE_VERSION
    "${PROJECT_VERSION_MAJOR}.${_minor}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")
if(TESSIVANE_FILE_VERSION MATCHES "\\.$")
    set(TESSIVANE_FILE_VERSION "${TESSIVANE_FILE_VERSION}0")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/VersionNote.cpp.in
               ${CMAKE_BINARY_DIR}/generated/VersionNote.cpp @ONLY)
set(TESSIVANE_VERSION_NOTE_SOURCE ${CMAKE_BINARY_DIR}/generated/VersionNote.cpp)
