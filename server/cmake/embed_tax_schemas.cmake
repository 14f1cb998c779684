# Generates a C++ source holding the tax authority's XML schemas byte for byte (they are
# ISO-8859-1), so that the server checks envelopes without files beside it.
# Called with -DSOURCE_DIR=… -DOUTPUT=…
file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.xsd)
list(SORT files)
set(body "")
foreach(file ${files})
  file(READ ${SOURCE_DIR}/${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "namespace {\nconst char k_${file}[] = {${bytes}};\n}\n")
endforeach()
string(REPLACE "." "_" body "${body}")
set(list "")
foreach(file ${files})
  string(REPLACE "." "_" symbol "${file}")
  string(APPEND list "      {\"${file}\", std::string_view(k_${symbol}, sizeof(k_${symbol}))},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${SOURCE_DIR}; do not edit.\n#include \"tax/inspection.h\"\n\n// clang-format off\nnamespace tendalia::tax::detail {\n${body}\nconst std::vector<std::pair<std::string, std::string_view>>& EmbeddedSchemas() {\n  static const std::vector<std::pair<std::string, std::string_view>> kSchemas = {\n${list}  };\n  return kSchemas;\n}\n\n}  // namespace tendalia::tax::detail\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
