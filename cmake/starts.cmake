# cmake -DPROGRAM=FILE -DSETTINGS=FILE -P starts.cmake: runs the program
# just linked on empty input, through the emulator that SETTINGS names, and
# fails the build unless it says what it says of empty input. A toolchain
# may link a program that dies before main (a static link with some
# sanitizers' runtimes), which only running it shows.
include(${SETTINGS})  # sets spanwright_emulator, a list, maybe empty
set(expected "spanwright: the input ended before the kitchen's length")
get_filename_component(dir ${PROGRAM} DIRECTORY)
set(empty ${dir}/spanwright-empty-input)
file(WRITE ${empty} "")
execute_process(COMMAND ${spanwright_emulator} ${PROGRAM} INPUT_FILE ${empty}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result TIMEOUT 60)
file(REMOVE ${empty})
# A line of its own, as an emulator may write lines of its own (Wine does),
# ended as the target ends lines.
if(result STREQUAL "1" AND err MATCHES "(^|\n)${expected}\r?\n")
  return()
endif()
# It started, and refuses to go on in its own words (fast math's start-up
# code linked in, say): the build stands, and says so, as the program will.
if(result STREQUAL "1" AND err MATCHES "(^|\n)(spanwright: [^\r\n]*)")
  message(WARNING "spanwright: the program just built refuses to run: ${CMAKE_MATCH_2}")
  return()
endif()
# Removed, so that the next build links it again rather than take it as built.
file(REMOVE ${PROGRAM})
if(result MATCHES "^[0-9]+$")
  message(FATAL_ERROR "spanwright: the program just built exits with status ${result} on "
                      "empty input, where it should exit with status 1 and say "
                      "\"${expected}\"; on standard error it wrote:\n${err}")
endif()
message(FATAL_ERROR "spanwright: the program just built dies at start (${result}); "
                    "a static link with a sanitizer does that")
