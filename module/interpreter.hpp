#pragma once

#include <string_view>

namespace vexilo::py {

// Throws ImportError unless the calling interpreter is the process's main one. The modules keep
// the objects they make for the life of the process, and CPython hands a module that its
// initialisation keeps to every interpreter that imports it: another interpreter would share
// them, and take them apart when it ends. PyPy has one interpreter.
void require_main_interpreter(std::string_view module);

}  // namespace vexilo::py
