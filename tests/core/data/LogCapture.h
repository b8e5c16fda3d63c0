#pragma once

#include "base/Log.h"

#include <string>

namespace data::test
{
//! Collects what the application log writes from its construction on.
class CLogCapture
{
public:
    CLogCapture() { channel().text.clear(); }
    const std::string& text() const { return channel().text; }

private:
    struct CChannel : tvk::base::CLogChannel
    {
        void write(const char* t) override { text += t; }
        std::string text;
    };
    static CChannel& channel()
    {
        // Registered once: the log keeps its channels for the whole process.
        static CChannel* c = []
        {
            auto* ch = new CChannel;
            tvk::base::CGlobalLog::getInstance()->registerChannel(ch);
            return ch;
        }();
        return *c;
    }
};

}  // namespace data::test
