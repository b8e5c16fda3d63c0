#pragma once

#include "base/Object.h"
#include "data/coloring/Color4.h"

#include <list>
#include <string>

namespace data
{
class CStorageEntry;

//! Entry 11: which density data set (101 or 201) slices, curve and tools show.
class CActiveDataSet : public tvk::base::CObject
{
public:
    int getId() const { return m_id; }
    void setId(int id) { m_id = id; }
    void reset() { m_id = 101; }
    //! A change of the inactive data set stops here.
    bool acceptsChange(CStorageEntry* entry) const;

private:
    int m_id = 101;
};

//! Entry 559: the overlay information widgets of the views.
class CSceneWidgetParameters : public tvk::base::CObject
{
public:
    void reset();
    bool hasData() const { return true; }
    void setShowWidgets(bool show) { m_showWidgets = show; }
    bool getShowWidgets() const { return m_showWidgets; }
    const CColor4f& getBackgroundColor() const { return m_background; }
    const CColor4f& getTextColor() const { return m_text; }
    const CColor4f& getLineColor() const { return m_line; }
    void setBackgroundColor(const CColor4f& c) { m_background = c; }
    void setTextColor(const CColor4f& c) { m_text = c; }
    void setLineColor(const CColor4f& c) { m_line = c; }

private:
    bool m_showWidgets = true;
    CColor4f m_background;
    CColor4f m_text;
    CColor4f m_line;
};

//! Entry 550: a change notifier of the 3D camera manipulator.
class CSceneManipulatorDummy : public tvk::base::CObject
{
};

//! Entry 557: a change notifier of the drawings.
class CAllDrawings : public tvk::base::CObject
{
};

//! Entry 555: what the stroke handlers of the views copy when they are built.
class CDrawingOptions : public tvk::base::CObject
{
public:
    void reset();
    int getValue() const { return m_value; }
    void setValue(int v) { m_value = v; }
    const CColor4f& getColor() const { return m_color; }
    void setColor(const CColor4f& c) { m_color = c; }
    float getWidth() const { return m_width; }
    void setWidth(float w) { m_width = w; }

private:
    int m_value = 0;
    CColor4f m_color;
    float m_width = 0.0f;
};

//! Entry 556: the styles of the distance (ruler) and density measurement gizmos.
class CMeasurementOptions : public tvk::base::CObject
{
public:
    struct SStyle
    {
        CColor4f lineColor;
        CColor4f textColor;
        CColor4f backdropColor;
        int fontSize = 0;
        std::string fontFile;
    };

    void setDefaults();
    void reset() { setDefaults(); }

    const SStyle& getRulerStyle() const { return m_ruler; }
    const SStyle& getDensityStyle() const { return m_density; }
    SStyle& getRulerStyle() { return m_ruler; }
    SStyle& getDensityStyle() { return m_density; }
    std::string getRulerFont() const { return m_ruler.fontFile; }
    std::string getDensityFont() const { return m_density.fontFile; }

private:
    SStyle m_ruler;
    SStyle m_density;
};

//! Entry 600: the DICOM series last imported.
class CImageLoaderInfo : public tvk::base::CObject
{
public:
    using tNames = std::list<std::string>;

    //! Empties the file names and the wide text; the UID stays.
    void reset();
    tNames& getFileNames() { return m_fileNames; }
    const tNames& getFileNames() const { return m_fileNames; }
    const std::wstring& getText() const { return m_text; }
    void setText(const std::wstring& t) { m_text = t; }
    const std::string& getSeriesUid() const { return m_seriesUid; }
    void setSeriesUid(const std::string& uid) { m_seriesUid = uid; }

private:
    tNames m_fileNames;
    std::wstring m_text;
    std::string m_seriesUid;
};

//! Entry 900: the background colour of the views.
class CAppSettings : public tvk::base::CObject
{
public:
    void reset() { m_background = CColor4f(0.2f, 0.2f, 0.4f, 1.0f); }
    const CColor4f& getBackgroundColor() const { return m_background; }
    void setBackgroundColor(const CColor4f& c) { m_background = c; }

private:
    CColor4f m_background{0.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace data
