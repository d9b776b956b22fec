#pragma once
#include "SDL_tiny.h"
