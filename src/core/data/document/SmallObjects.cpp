/*
 * Gives the small storage objects their reset values and lets the active data set filter changes
 * by entry id.
 */
#include "data/document/SmallObjects.h"

#include "data/storage/StorageEntry.h"

namespace data
{
bool CActiveDataSet::acceptsChange(CStorageEntry* entry) const
{
    // A null entry is refused; otherwise only the entry whose id is the active one passes.
    return entry && entry->getId() == m_id;
}

void CSceneWidgetParameters::reset()
{
    m_showWidgets = true;
    m_background = CColor4f(0.2f, 0.2f, 0.6f, 0.0f);
    m_text = CColor4f(0.95f, 0.95f, 0.0f, 1.0f);
    m_line = CColor4f(0.95f, 0.95f, 0.0f, 1.0f);
}

void CDrawingOptions::reset()
{
    m_value = 1;
    m_color = CColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    m_width = 1.0f;
}

void CMeasurementOptions::setDefaults()
{
    // The ruler and density styles share font size and file and differ only in their colours.
    m_ruler.lineColor = CColor4f(0.8f, 0.8f, 0.0f, 1.0f);
    m_ruler.textColor = CColor4f(0.95f, 0.95f, 0.0f, 1.0f);
    m_ruler.backdropColor = CColor4f(0.2f, 0.2f, 0.0f, 1.0f);
    m_ruler.fontSize = 30;
    m_ruler.fontFile = "fonts/arial.ttf";
    m_density.lineColor = CColor4f(0.8f, 0.8f, 0.0f, 1.0f);
    m_density.textColor = CColor4f(1.0f, 0.85f, 0.0f, 1.0f);
    m_density.backdropColor = CColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    m_density.fontSize = 30;
    m_density.fontFile = "fonts/arial.ttf";
}

void CImageLoaderInfo::reset()
{
    m_fileNames.clear();
    m_text.clear();
}

}  // namespace data
