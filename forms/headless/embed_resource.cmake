# Writes a C++ source that carries the window description for the native build:
# cmake -DINPUT=... -DNAME=... -DOUTPUT=... -P embed_resource.cmake
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}.
#include \"embedded_resources.h\"
#include \"system.h\"

std::string EmbeddedResource(const std::string& name) {
    static const char data[] = {${bytes}};
    if (name != \"${NAME}\")
        throw Exception(\"Ressource \" + name + \" fehlt\");
    return std::string(data, sizeof(data));
}
")
