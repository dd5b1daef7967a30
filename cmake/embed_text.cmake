# Writes INPUT into OUTPUT as a C++ string constant named after the file (bridge.js -> bridge_js).
file(READ "${INPUT}" text)
get_filename_component(name "${INPUT}" NAME)
string(MAKE_C_IDENTIFIER "${name}" identifier)
file(WRITE "${OUTPUT}" "// Generated from ${name}.\n#pragma once\n#include <string_view>\nnamespace tarnel {\ninline constexpr std::string_view ${identifier} = R\"embedded(${text})embedded\";\n}\n")
