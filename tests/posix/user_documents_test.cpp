/*
 * Tries the two steps that lead from a handheld path to a host path. documentsDirFromAnswer takes
 * the documents folder from a tool's printed answer or falls back to Documents under home, and
 * mapHandheldPath puts the rest of a My Documents path under a given folder.
 */
#include "posix/user_documents.h"

#include <gtest/gtest.h>

#include <string>

namespace talvorn {
namespace {

TEST(UserDocuments, AnswerOfTheToolOrHomeDocuments) {
    struct Case {
        const char* answer;
        const char* home;
        const char* expected;
    };
    // A usable answer loses its newline and trailing slash, so "/data/docs/" gives "/data/docs".
    // Relative answers are refused, and a home of "/" must not yield a double slash.
    const Case cases[] = {
        {"/home/pilot/Dokumente\n", "/home/pilot", "/home/pilot/Dokumente"},
        {"/data/docs/", "/home/pilot", "/data/docs"},
        {"/home/pilot\n", "/home/pilot", "/home/pilot/Documents"},  // not configured
        {"/home/pilot/\n", "/home/pilot/", "/home/pilot/Documents"},
        {"", "/home/pilot", "/home/pilot/Documents"},  // the tool did not run
        {"relative/path\n", "/home/pilot", "/home/pilot/Documents"},
        {"", "/", "/Documents"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(documentsDirFromAnswer(c.answer, c.home), c.expected) << c.answer;
    }
}

TEST(UserDocuments, OnlyPathsUnderMyDocumentsMap) {
    struct Case {
        const char* path;
        bool maps;
        const char* expected;
    };
    const Case cases[] = {
        {"\\My Documents\\attitude.wav", true, "/docs/attitude.wav"},
        {"\\my documents\\Sounds\\alert.wav", true, "/docs/Sounds/alert.wav"},
        {"\\MY DOCUMENTS\\.\\attitude.wav", true, "/docs/attitude.wav"},
        {"\\My Documents\\..\\etc\\passwd", false, ""},
        {"\\My Documents\\a\\..\\b.wav", false, ""},
        {"\\My Documents\\", false, ""},
        {"\\My Documents", false, ""},
        {"\\Windows\\attitude.wav", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // Preset so that a refused path can be seen to leave host as it was.
        std::string host = "unchanged";
        EXPECT_EQ(mapHandheldPath(c.path, "/docs", host), c.maps) << c.path;
        EXPECT_EQ(host, c.maps ? c.expected : "unchanged") << c.path;
    }
    std::string host;
    EXPECT_FALSE(mapHandheldPath(nullptr, "/docs", host));
}

}  // namespace
}  // namespace talvorn
