# cmake -DOUTPUT=file.cpp -DASSET_DIR=dir -P EmbedWebAssets.cmake
# Writes the page's files as byte arrays, so the program needs no files at run time.
set(assets
    "/|index.html|text/html"
    "/instrument.js|instrument.js|text/javascript"
    "/instrument.css|instrument.css|text/css")
set(arrays "")
set(table "")
set(index 0)
foreach(entry IN LISTS assets)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 path)
    list(GET fields 1 file)
    list(GET fields 2 type)
    file(READ "${ASSET_DIR}/${file}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND arrays "const char asset${index}[] = {${bytes}'\\0'};\n")
    string(APPEND table "    {\"${path}\", \"${type}; charset=utf-8\", {asset${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from assets/web/ by cmake/EmbedWebAssets.cmake.
#include \"web/web_assets.h\"

namespace talvorn {
namespace {
${arrays}}  // namespace

extern const WebAsset webAssets[];
extern const std::size_t webAssetCount;
const WebAsset webAssets[] = {
${table}};
const std::size_t webAssetCount = ${index};

}  // namespace talvorn
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
