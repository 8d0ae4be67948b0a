# orvant_embed_folders(OUTPUT <file.cpp> FUNCTION <name> FOLDERS <label> <folder> [<label> <folder> ...])
#
# Generates a source defining `orvant::EmbeddedFiles orvant::embedded::<name>()`: every file under each folder
# (hidden ones left out), labelled with its folder's label and named by its path inside the folder, as a byte
# array. A folder that is missing or empty adds nothing. Adding or removing a file re-runs the configuration;
# editing one regenerates the source.

set(ORVANT_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedFilesScript.cmake")

function(orvant_embed_folders)
  cmake_parse_arguments(ARG "" "OUTPUT;FUNCTION" "FOLDERS" ${ARGN})
  set(manifest "")
  set(inputs "")
  set(pairs ${ARG_FOLDERS})
  while(pairs)
    list(POP_FRONT pairs label folder)
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${folder}/*")
    list(SORT files)
    foreach(path IN LISTS files)
      file(RELATIVE_PATH name "${folder}" "${path}")
      if(name MATCHES "(^|/)\\.")
        continue()
      endif()
      string(APPEND manifest "${label}\t${name}\t${path}\n")
      list(APPEND inputs "${path}")
    endforeach()
  endwhile()
  set(manifestFile "${ARG_OUTPUT}.manifest")
  # Rewritten only when the list changed, so configuring again rebuilds nothing.
  set(previous "")
  if(EXISTS "${manifestFile}")
    file(READ "${manifestFile}" previous)
  endif()
  if(NOT EXISTS "${manifestFile}" OR NOT previous STREQUAL manifest)
    file(WRITE "${manifestFile}" "${manifest}")
  endif()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${manifestFile}" "-DOUTPUT=${ARG_OUTPUT}" "-DFUNCTION=${ARG_FUNCTION}"
            -P "${ORVANT_EMBED_SCRIPT}"
    DEPENDS ${inputs} "${manifestFile}" "${ORVANT_EMBED_SCRIPT}"
    COMMENT "Embedding files as ${ARG_FUNCTION}()"
    VERBATIM)
endfunction()
