# Writes the GLSL sources of this folder into one C++ file as string literals, so the engine
# carries its shaders as the original carried compiled ones in its resources.
#   cmake -DOUTPUT=<file.cpp> -DSOURCES="<a.glsl>;<b.glsl>" -P embed_shaders.cmake
set(text "// Generated from src/render/shaders/*.glsl by embed_shaders.cmake. Do not edit.\n")
string(APPEND text "#include <string_view>\n\nnamespace tsumugi {\n\n")
string(APPEND text "struct EmbeddedShader {\n  std::string_view name;\n  std::string_view text;\n};\n\n")
string(APPEND text "extern const EmbeddedShader kEmbeddedShaders[];\nextern const int kEmbeddedShaderCount;\n\n")
string(APPEND text "const EmbeddedShader kEmbeddedShaders[] = {\n")
set(count 0)
foreach(source ${SOURCES})
  get_filename_component(name ${source} NAME)
  file(READ ${source} body)
  string(APPEND text "    {\"${name}\", R\"glsl(${body})glsl\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND text "};\nconst int kEmbeddedShaderCount = ${count};\n\n}  // namespace tsumugi\n")
file(WRITE ${OUTPUT} "${text}")
