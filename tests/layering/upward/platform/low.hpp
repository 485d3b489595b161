#pragma once
// A file of the bottom room with an include that points up: the check must report it.

#include "app/high.hpp"
