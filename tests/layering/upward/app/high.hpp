#pragma once
// A file of the top room: its include points down, as it may.

#include "platform/low.hpp"
