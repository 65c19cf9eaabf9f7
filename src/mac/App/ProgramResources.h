#pragma once
// Where the program's resources lie: "resources" beside the executable (the
// build tree), else "share/ostrel-sendral" beside the folder that holds it
// (an installed program). "" when neither holds the editor archive.
#include <string>

std::string FindResourcesFolder();
