#pragma once
// The shell interface speaks in the platform's base types.
#include "platform/base/result.hpp"
