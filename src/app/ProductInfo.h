#pragma once

#include <string>

namespace app
{
//! The program's name and version, as the title, the plug-in check and the printed
//! listing show them.
class CProductInfo
{
public:
    CProductInfo() = default;
    CProductInfo(std::string name, int major, int minor, std::string stage = std::string())
        : name(std::move(name)), major(major), minor(minor), stage(std::move(stage))
    {
    }

    //! The program's own instance: "Ostrada" 1.3.
    static CProductInfo& getInstance();
    //! The maker's name, a setting of the build (OSTRADA_MAKER), as the printed implant
    //! listing names it.
    static std::string getMaker();

    //! "name major.minor", e.g. "Ostrada 1.3"; the stage is not part of it.
    virtual std::string toString() const;
    //! Reads the form toString() writes: the text after the last blank is
    //! "major.minor" (anything after minor ignored), both 0 or more. On failure nothing
    //! changes and the answer is false.
    virtual bool fromString(const std::string& text);

    std::string name;
    int major = 0;
    int minor = 0;
    std::string stage;
};

}  // namespace app
