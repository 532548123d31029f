/*
 * Loads the system font configuration, optionally adding two font files, and asks fontconfig for
 * the nearest face to a family and weight.
 */
#include "cairo/font_matching.h"

#include <unistd.h>

#include <string>

namespace talvorn {

FcConfig* loadFontConfig(const char* tahomaDir) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config != nullptr && tahomaDir != nullptr && tahomaDir[0] != '\0') {
        for (const char* name : {"tahoma.ttf", "tahomabd.ttf"}) {
            const std::string path = std::string(tahomaDir) + "/" + name;
            if (access(path.c_str(), R_OK) == 0) {
                FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()));
            }
        }
    }
    return config;
}

FcPattern* matchFont(FcConfig* config, const char* family, int fcWeight) {
    FcPattern* request = FcPatternCreate();
    FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(request, FC_WEIGHT, fcWeight);
    FcPatternAddInteger(request, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(request, FC_SCALABLE, FcTrue);
    // Both substitutions must precede FcFontMatch: the first applies the configuration's aliases
    // and fallbacks, the second fills in properties still unset.
    FcConfigSubstitute(config, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    // The nearest face wins, so the match may belong to another family.
    FcPattern* match = FcFontMatch(config, request, &result);
    FcPatternDestroy(request);
    return match;
}

}  // namespace talvorn
