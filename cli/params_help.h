// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The parameter list for help texts: name, what it is, what a set accepts.
QString parameterHelp();
