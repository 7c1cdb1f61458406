# Helpers of the build scripts that compile files into the programs as bytes (run with cmake -P).

# Sets <bytesVar> to the file's bytes as a C initializer list ("0x3c,0x3f,...,") and <sizeVar> to
# their number.
function(zembra_file_bytes file bytesVar sizeVar)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${bytesVar} "${bytes}" PARENT_SCOPE)
  set(${sizeVar} "${size}" PARENT_SCOPE)
endfunction()

# Writes the text to the file only when it differs, so that an unchanged source is not rebuilt.
function(zembra_write_if_changed file text)
  file(WRITE "${file}.tmp" "${text}")
  file(COPY_FILE "${file}.tmp" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.tmp")
endfunction()
