// SPDX-License-Identifier: GPL-3.0-or-later
// ns::Dict, the string-keyed dictionary of ns::Any (declared together with ns::Any).
#pragma once

#include "foundation/compat/ns_any.h"
