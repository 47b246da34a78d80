// The old name of shown_text.hpp, kept for the polkit agent's state until its
// include moves there too.
#pragma once

#include "ui/shown_text.hpp"
