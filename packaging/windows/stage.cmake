# Run by the windows_stage target: installs the build into a clean folder
# and writes the uninstaller's list of the files it put there.
#   cmake -DBUILD=... -DSTAGE=... -DLIST=... -P stage.cmake
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${STAGE}" --strip
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE "${STAGE}" "${STAGE}/*")
list(REMOVE_ITEM folders ${files})
list(SORT files)
# Deepest first, so that each is empty when it goes.
list(SORT folders ORDER DESCENDING)
set(text "")
foreach(file IN LISTS files)
    string(REPLACE "/" "\\" file "${file}")
    string(APPEND text "    Delete \"$INSTDIR\\${file}\"\n")
endforeach()
foreach(folder IN LISTS folders)
    string(REPLACE "/" "\\" folder "${folder}")
    string(APPEND text "    RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
file(WRITE "${LIST}" "${text}")
