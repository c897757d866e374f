# Turns a binary file into a comma-separated list of byte literals, to be
# #included inside a C++ array initializer.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<file> -P embed-bytes.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "embed-bytes.cmake needs INPUT and OUTPUT")
endif()

file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line keeps compiler messages about the file short.
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${bytes}\n" @ONLY)
