/*
 * Turns handheld document paths into host paths in two separate steps. userDocumentsDir runs an
 * external tool, looks up the home folder and hands both answers to documentsDirFromAnswer, which
 * makes the choice from its two strings alone. mapHandheldPath then takes a documents folder as an
 * argument and works purely on text, so nothing here checks that a folder or file exists, and
 * nothing is kept between calls.
 */
#include "posix/user_documents.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvorn {
namespace {

// Must stay lower case: only the path's characters are folded before the compare. The closing
// backslash keeps "\My Documents2\a" from matching.
constexpr const char* documentsPrefix = "\\my documents\\";

std::string homeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    // The entry lives in storage the library reuses, so the folder is copied into the result at
    // once.
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::string stripTrailingSlashes(std::string path) {
    // Stopping at one character keeps the root as "/", while "/home/a//" becomes "/home/a".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::string documentsDirFromAnswer(const std::string& xdgAnswer, const std::string& home) {
    std::string answer = xdgAnswer;
    // Line ends go first, or the slash in "/home/a/Docs/\n" would be hidden from the slash
    // stripping.
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) {
        answer.pop_back();
    }
    answer = stripTrailingSlashes(answer);
    const std::string homeFolder = stripTrailingSlashes(home);
    // The tool answers with the home folder itself when no documents folder is set.
    if (answer.empty() || answer[0] != '/' || answer == homeFolder) {
        // Appending to a root home would give "//Documents".
        return homeFolder == "/" ? "/Documents" : homeFolder + "/Documents";
    }
    return answer;
}

std::string userDocumentsDir() {
    std::string answer;
    if (FILE* tool = popen("xdg-user-dir DOCUMENTS 2>/dev/null", "r")) {
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), tool) != nullptr) {
            answer += buffer.data();
        }
        // popen succeeds once the shell starts, so a missing tool shows only in this exit status;
        // its output is then dropped and the home folder decides.
        if (pclose(tool) != 0) {
            answer.clear();
        }
    }
    return documentsDirFromAnswer(answer, homeDir());
}

bool mapHandheldPath(const char* path, const std::string& documentsDir, std::string& hostPath) {
    if (path == nullptr) {
        return false;
    }
    const std::size_t prefixLength = std::strlen(documentsPrefix);
    for (std::size_t i = 0; i < prefixLength; ++i) {
        // The end test comes first so that a path shorter than the prefix is never read past its
        // end.
        if (path[i] == '\0' || std::tolower(static_cast<unsigned char>(path[i])) !=
                                   static_cast<unsigned char>(documentsPrefix[i])) {
            return false;
        }
    }
    std::string mapped = documentsDir;
    std::string component;
    // The terminator counts as a separator, so the last component is added by the same code. With
    // folder "/d", "\My Documents\a\.\\b.txt" gives "/d/a/b.txt".
    for (const char* at = path + prefixLength;; ++at) {
        if (*at == '\\' || *at == '/' || *at == '\0') {
            // Refused wherever it stands, even in "a\..\b", which would stay inside the folder.
            if (component == "..") {
                return false;
            }
            if (!component.empty() && component != ".") {
                mapped += '/';
                mapped += component;
            }
            component.clear();
            if (*at == '\0') {
                break;
            }
        } else {
            component += *at;
        }
    }
    if (mapped == documentsDir) {
        return false;  // names the folder, not a file in it
    }
    hostPath = mapped;
    return true;
}

}  // namespace talvorn
