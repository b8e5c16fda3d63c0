/*
 * Holds one translator function in an atomic; sceneText applies it when set, else returns the text
 * unchanged.
 */
#include "graph/scene/SceneTexts.h"

#include <atomic>

namespace scene
{
namespace
{
std::atomic<tSceneTextTranslator>& sceneTextTranslator()
{
    static std::atomic<tSceneTextTranslator> translator{nullptr};
    return translator;
}
}  // namespace

void setSceneTextTranslator(tSceneTextTranslator translator)
{
    sceneTextTranslator().store(translator);
}

std::string sceneText(const char* text)
{
    // One load, so the check and the call see the same pointer.
    const tSceneTextTranslator translate = sceneTextTranslator().load();
    return translate ? translate(text) : std::string(text);
}

}  // namespace scene
