#pragma once

#include <vector>

namespace app
{
//! One line of the menu bar's description, in menu order. Texts are the untranslated
//! catalogue keys; labels keep their "&" mnemonics and "\t" accelerators.
struct SMenuLine
{
    enum EKind
    {
        MENU,    //!< starts a menu of the bar: label is its title
        NORMAL,  //!< plain command item
        CHECK,   //!< check item
        SEPARATOR,
        SUBMENU,  //!< starts a submenu: id and label; its items follow up to SUBMENU_END
        SUBMENU_END
    };

    EKind kind;
    int id;
    const char* label;
    const char* help;
    const char* bitmap;  //!< file under "icons/", or null
    bool checked;        //!< ticked when the menu is built
};

//! The nine menus of the main frame.
const std::vector<SMenuLine>& menuLines();

//! One tool of a toolbar; a null label is the separator.
struct STool
{
    int id;
    const char* label;
    const char* bitmap;
    const char* shortHelp;
};

//! One of the six toolbars, in member order.
struct SToolBar
{
    int id;
    const char* pane;
    bool checkTools;  //!< check tools; the main toolbar has normal ones
    int row;
    int position;
    bool closeButton;  //!< false switches the pane's close button off
    std::vector<STool> tools;
};

const std::vector<SToolBar>& toolBars();

}  // namespace app
