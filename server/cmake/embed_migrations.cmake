# Generates a C++ source holding every migration file of one engine as a string constant.
# Called with -DENGINE=… -DSOURCE_DIR=… -DOUTPUT=…
file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.sql)
list(SORT files)
set(body "")
foreach(file ${files})
  string(REGEX MATCH "^([0-9]+)_(.*)\\.sql$" _ ${file})
  set(version ${CMAKE_MATCH_1})
  math(EXPR version "${version} + 0")
  file(READ ${SOURCE_DIR}/${file} sql)
  string(APPEND body "    {${version}, \"${file}\", R\"tendalia_sql(${sql})tendalia_sql\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${SOURCE_DIR}; do not edit.\n#include \"store/migrate.h\"\n\nnamespace tendalia::store {\n\nconst std::vector<Migration>& ${ENGINE}Migrations() {\n  static const std::vector<Migration> kMigrations = {\n${body}  };\n  return kMigrations;\n}\n\n}  // namespace tendalia::store\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
