#pragma once

#include "ground_motion/period_order.h"

namespace app {

using ground_motion::ascending_period_order;

}  // namespace app
