#pragma once

#include <string>

namespace talvorn {

// The folder that stands for the handheld's "\My Documents": the answer of
// `xdg-user-dir DOCUMENTS`, or ~/Documents when that names no folder of its own.
std::string userDocumentsDir();

// The rule behind userDocumentsDir: xdgAnswer is the tool's output ("" when it
// could not run), home the user's home folder.
std::string documentsDirFromAnswer(const std::string& xdgAnswer, const std::string& home);

// Maps a handheld path under "\My Documents\" (any letter case) to the same
// file under documentsDir. False for any other path, or one that climbs out
// with "..".
bool mapHandheldPath(const char* path, const std::string& documentsDir, std::string& hostPath);

}  // namespace talvorn
