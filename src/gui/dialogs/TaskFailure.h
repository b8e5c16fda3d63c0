#pragma once

#include "base/Exception.h"

#include <string>

namespace tasks
{
//! Ends a task that has already told the user what went wrong (or was cancelled); the
//! command handler only logs `message`. what() keeps the toolkit base's fixed text.
class CTaskFailure : public tvk::base::CException
{
public:
    explicit CTaskFailure(std::string text) : message(std::move(text)) {}
    CTaskFailure(const CTaskFailure&) = default;
    ~CTaskFailure() override = default;

    std::string message;
};

}  // namespace tasks
