# Reads a mime.types file (lines of "type ext ext ...", "#" comments) and writes the rows of
# the common media-type table as C++: each extension in lower case once, with the type of the
# first line that lists it, sorted by extension.
file(STRINGS ${INPUT} lines)
set(extensions "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields type)
  foreach(ext IN LISTS fields)
    string(TOLOWER "${ext}" ext)
    if(NOT ext MATCHES "^[a-z0-9._+-]+$")
      continue()
    endif()
    if(NOT DEFINED "type_of_${ext}")
      set("type_of_${ext}" "${type}")
      list(APPEND extensions "${ext}")
    endif()
  endforeach()
endforeach()
list(SORT extensions)
set(rows "")
foreach(ext IN LISTS extensions)
  string(APPEND rows "    {\"${ext}\", \"${type_of_${ext}}\"},\n")
endforeach()
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.
#include \"common_media_types.hpp\"

#include <array>

namespace kwenlo::media {
namespace {

constexpr MediaTypeRow kRows[] = {
${rows}};

}  // namespace

std::span<const MediaTypeRow> common_media_types() { return kRows; }

}  // namespace kwenlo::media
")
