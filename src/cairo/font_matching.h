#pragma once

#include <fontconfig/fontconfig.h>

namespace talvorn {

// The system's fonts, with Tahoma regular and bold added from tahomaDir when
// they are there ("" or nullptr: none); nullptr when fontconfig fails. The
// caller destroys it with FcConfigDestroy.
FcConfig* loadFontConfig(const char* tahomaDir);

// The best scalable roman face for family at a fontconfig weight; nullptr
// when there is none. The caller destroys it with FcPatternDestroy.
FcPattern* matchFont(FcConfig* config, const char* family, int fcWeight);

}  // namespace talvorn
